#pragma once

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>

#include <vector>

class QPainter;

// A small plot of a curve over its input's whole range, with the point where the input now stands
// on it: the lens shows one for each stage of the mix. The painting knows nothing of the mix; the
// caller hands it the points, worked out by the mix's own functions.

struct PlotCurve {
    std::vector<QPointF> points; // in the plot's units, in order of x; a NaN y breaks the line
    QPointF now;                 // where the input stands on the curve; a NaN y for nowhere
    QColor colour;
};

struct CurvePlot {
    double xMin = 0.0;
    double xMax = 1.0;
    double yMin = 0.0;
    double yMax = 1.0;
    std::vector<double> xTicks; // marked and labelled along the bottom
    std::vector<double> yTicks; // marked and labelled along the left, with a faint line across
    std::vector<PlotCurve> curves;
};

// Where the plot's frame lies when it is painted into `area`: inside, with room for the labels.
QRect PlotFrame(const QRect& area);

// Where a point of the plot's units lands in the frame: x to the right, y up; points outside the
// range land outside the frame.
QPointF PlotPixel(const QRect& frame, const CurvePlot& plot, QPointF at);

// Paints the frame, the ticks with their labels, each curve and a dot on each curve's point, into
// `area` of `painter`'s device, over what is there.
void PaintCurvePlot(QPainter& painter, const QRect& area, const CurvePlot& plot);

// The same in two parts: all but the dots, which stays as long as the curves do, and the dots.
void PaintCurvePlotCurves(QPainter& painter, const QRect& area, const CurvePlot& plot);
void PaintCurvePlotPoints(QPainter& painter, const QRect& area, const CurvePlot& plot);

// The radius of the dot that marks where the input stands, in pixels.
inline constexpr double kPlotDotRadius = 3.0;
