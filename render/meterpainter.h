#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// Level meters of the left and right channels: one horizontal bar each, the RMS level dark, the
// peak level light beyond it, and a thin mark at the held peak. The scale runs from kMeterFloorDb
// at the bar's left end to 0 dB (full scale) at its right end, linear in decibels.

inline constexpr double kMeterFloorDb = -60.0;

struct MeterReading {
    double peakDb = kMeterFloorDb;
    double rmsDb = kMeterFloorDb;
    double holdDb = kMeterFloorDb;
};

// The meters' size in pixels, as they are laid out: a letter, then the bar, for each channel.
inline constexpr int kMeterWidth = 100;
inline constexpr int kMeterHeight = 21;

// Where along a bar of `length` pixels a level shows: 0 at the floor and below, `length` at 0 dB
// and above, rounded down to whole pixels.
int MeterPixels(double db, int length);

// Paints both meters into `image` (kMeterWidth by kMeterHeight, any format QPainter draws into),
// on `background`.
void PaintMeters(QImage& image, QColor background, const MeterReading& left, const MeterReading& right);

// Where the bar of the left (row 0) or right (row 1) channel lies in the painted image.
QRect MeterBar(int row);
