#pragma once

#include <QList>

class QLabel;

// The labels are laid out for an 11-pixel Tahoma. Where no face of that name is installed, the
// first of a few families of similar width, at the largest size up to 11 pixels in which every
// caption and every value fits its label's box, takes its place on these labels. A right-aligned
// label is a value label; it must hold the widest value, "360.00".
void FitLabelFonts(const QList<QLabel*>& labels);
