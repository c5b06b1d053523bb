/*
 * Draws small line plots with ticks and labels into a given rectangle. PlotFrame sets the margins
 * and PlotPixel maps the plot's units into the frame; both painting passes go through these two,
 * so the dots land on the curves even when painted separately. Each pass saves and restores the
 * painter's state.
 */
#include "render/curveplot.h"

#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kLeftMargin = 26;   // the y labels
constexpr int kBottomMargin = 13; // the x labels
constexpr int kTopMargin = 4;     // half a label's height above the top tick
constexpr int kRightMargin = 10;  // half a label's width beyond the last tick
constexpr int kTickLength = 3;
constexpr int kLabelPixels = 9;

const QColor kFrame(90, 90, 90);
const QColor kGrid(210, 210, 210);
const QColor kLabel(40, 40, 40);
const QColor kDotEdge(0, 0, 0);

// Four significant digits in the user's locale: 0.25 stays short, and 2000 has no group separator
// to widen it.
QString TickLabel(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 4);
}

} // namespace

// An area of 100 by 80 leaves a frame of 64 by 63.
QRect PlotFrame(const QRect& area)
{
    return area.adjusted(kLeftMargin, kTopMargin, -kRightMargin, -kBottomMargin);
}

QPointF PlotPixel(const QRect& frame, const CurvePlot& plot, QPointF at)
{
    // The frame's edges are its outermost pixels' centres: the range's ends land on them.
    const double width = frame.width() - 1;
    const double height = frame.height() - 1;
    // With the frame's left at 26, its width 64 and x from 0 to 1, 0 lands on 26.5 and 1 on 89.5.
    // The range must not be empty, as its length is the divisor.
    const double x = frame.left() + (at.x() - plot.xMin) / (plot.xMax - plot.xMin) * width;
    const double y = frame.top() + (plot.yMax - at.y()) / (plot.yMax - plot.yMin) * height;
    return {x + 0.5, y + 0.5};
}

void PaintCurvePlot(QPainter& painter, const QRect& area, const CurvePlot& plot)
{
    PaintCurvePlotCurves(painter, area, plot);
    PaintCurvePlotPoints(painter, area, plot);
}

void PaintCurvePlotCurves(QPainter& painter, const QRect& area, const CurvePlot& plot)
{
    painter.save();
    const QRect frame = PlotFrame(area);
    QFont font = painter.font();
    font.setPixelSize(kLabelPixels);
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing, false);

    for (double y : plot.yTicks) {
        const double at = PlotPixel(frame, plot, {plot.xMin, y}).y();
        painter.setPen(kGrid);
        painter.drawLine(QPointF(frame.left() + 1, at), QPointF(frame.right(), at));
        painter.setPen(kFrame);
        painter.drawLine(QPointF(frame.left() - kTickLength, at), QPointF(frame.left(), at));
        painter.setPen(kLabel);
        // The box reaches equally far above and below the tick, which centres the label on it, and
        // ends 2 pixels short of the tick mark.
        painter.drawText(
            QRectF(area.left(), at - kLabelPixels, kLeftMargin - kTickLength - 2, 2 * kLabelPixels),
            Qt::AlignRight | Qt::AlignVCenter, TickLabel(y));
    }
    for (double x : plot.xTicks) {
        const double at = PlotPixel(frame, plot, {x, plot.yMin}).x();
        painter.setPen(kFrame);
        painter.drawLine(QPointF(at, frame.bottom()), QPointF(at, frame.bottom() + kTickLength));
        painter.setPen(kLabel);
        painter.drawText(QRectF(at - 20, frame.bottom() + kTickLength, 40, kBottomMargin - kTickLength),
                         Qt::AlignHCenter | Qt::AlignTop, TickLabel(x));
    }
    painter.setPen(kFrame);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's size, hence the shrinking.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    painter.setRenderHint(QPainter::Antialiasing, true);
    // Set only now, since the ticks and labels lie outside the frame.
    painter.setClipRect(frame);
    for (const PlotCurve& curve : plot.curves) {
        QPainterPath path;
        bool drawing = false;
        for (const QPointF& point : curve.points) {
            // The next valid point starts a new stroke, so A, B, NaN, C, D gives the lines A-B and
            // C-D.
            if (std::isnan(point.y())) {
                drawing = false;
                continue;
            }
            const QPointF pixel = PlotPixel(frame, plot, point);
            if (drawing)
                path.lineTo(pixel);
            else
                path.moveTo(pixel);
            drawing = true;
        }
        painter.setPen(QPen(curve.colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

// Sets no clip, so a dot at the edge of the range is drawn whole.
void PaintCurvePlotPoints(QPainter& painter, const QRect& area, const CurvePlot& plot)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect frame = PlotFrame(area);
    for (const PlotCurve& curve : plot.curves) {
        if (std::isnan(curve.now.x()) || std::isnan(curve.now.y()))
            continue;
        painter.setPen(QPen(kDotEdge, 1.0));
        painter.setBrush(curve.colour);
        painter.drawEllipse(PlotPixel(frame, plot, curve.now), kPlotDotRadius, kPlotDotRadius);
    }
    painter.restore();
}
