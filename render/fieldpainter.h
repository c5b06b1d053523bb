#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>
#include <QSize>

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

// The same in its parts: each scale has kFieldSteps steps, which never fall as the figure rises
// (the first below the scale, the last above it; NaN in the first), and FieldColour is the table's
// colour at FieldColourTable()[balance step * kFieldSteps + level step].
inline constexpr int kFieldSteps = 256;
int FieldBalanceStep(double balanceDb);
int FieldLevelStep(double levelDb);
const QRgb* FieldColourTable();

// The legend's size, and the legend painted with its top-left corner at `topLeft`.
QSize FieldLegendSize();
void PaintFieldLegend(QPainter& painter, QPoint topLeft);

// Where the legend goes on a field of `field` pixels: its bottom-right corner, a margin in.
QRect FieldLegendPlace(QSize field);
