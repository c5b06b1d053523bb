#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <cstddef>

// How the field map is painted: the balance as hue, the level as brightness, and a small legend
// that says so.
//
// Balance from the left ear louder by kFieldBalanceSpanDb or more (blue) through even (green) to
// the right ear louder by as much (red); level from kFieldLevelFloorDb or less (dark) to
// kFieldLevelTopDb or more (bright).
inline constexpr double kFieldBalanceSpanDb = 12.0;
inline constexpr double kFieldLevelFloorDb = -25.0;
inline constexpr double kFieldLevelTopDb = 0.0;

// The colour of one point of the map.
QRgb FieldColour(double balanceDb, double levelDb);

// The colours of `count` points whose balance and level lie within `margin` dB of those given,
// each where every such point has that one colour; 0 (no colour of the map, which are all opaque)
// where a step of either scale lies within the margin, or a figure is NaN, and only the exact
// figures tell.
void SureFieldColours(const double* balanceDb, const double* levelDb, std::size_t count, double margin,
                      QRgb* colours);

// The legend's size, and the legend painted with its top-left corner at `topLeft`.
QSize FieldLegendSize();
void PaintFieldLegend(QPainter& painter, QPoint topLeft);

// Where the legend goes on a field of `field` pixels: its bottom-right corner, a margin in.
QRect FieldLegendPlace(QSize field);
