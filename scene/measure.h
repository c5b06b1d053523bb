#pragma once

#include <QPoint>
#include <QRect>

// What the scene derives from the positions of the two sprites.
struct Measurement {
    float Distance; // centre-to-centre distance in pixels / 20
    float RelAngle; // bearing of the speakers seen from the listener, minus its orientation
};

// The centre of a sprite: Left + Width div 2, Top + Height div 2.
QPoint SpriteCentre(const QRect& sprite);

// Measures distance and relative angle from the speakers' and the listener's centres and the
// listener's orientation. The arithmetic runs in extended precision; each result is rounded to
// single precision once, where it is stored.
Measurement MeasureScene(QPoint speakers, QPoint listener, float camRot);
