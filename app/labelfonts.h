#pragma once

#include <QFont>
#include <QList>
#include <QString>

class QLabel;

// The window's texts are laid out in pixels, 11 of them: the window's own font, MS Sans Serif; its
// labels', Tahoma; the instructions', Courier New.
inline constexpr int kLaidOutPixels = 11;

// A font of `family` at a size in pixels, whatever the screen's density.
QFont PixelFont(const QString& family, int pixels = kLaidOutPixels);

// The labels are laid out for an 11-pixel Tahoma. Where no face of that name is installed, the
// first of a few families of similar width, at the largest size up to 11 pixels in which every
// caption and every value fits its label's box, takes its place on these labels. A right-aligned
// label is a value label; it must hold the widest value, "360.00".
void FitLabelFonts(const QList<QLabel*>& labels);
