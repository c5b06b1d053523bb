/*
 * Rotates one image into another by mapping backwards: each destination pixel is turned about the
 * centre into the source, where the nearest pixel is blended with its right, lower and diagonal
 * neighbours. Destination pixels that land outside the source keep what they held. The caller's
 * own images are converted to 24-bit first.
 */
#pragma once

// RotateBitmap as first written: every destination pixel mapped back into the source with the
// whole expression, one after another. The program's RotateBitmap takes shortcuts (products kept
// per row and column, rows skipped where they cannot reach the source, a blend of four equal
// pixels taken as that pixel); it must write exactly what this writes.

#include <QImage>

#include <cmath>
#include <vector>

inline void ReferenceRotateBitmap(QImage& Source, QImage& Dest, int CenterX, int CenterY, long double Angle)
{
    constexpr long double kPi = 3.141592653589793238462643383279502884L;
    for (QImage* image : {&Source, &Dest}) {
        if (!image->isNull() && image->format() != QImage::Format_BGR888)
            image->convertTo(QImage::Format_BGR888);
    }
    // Shares the pixels until Dest.scanLine detaches, so the reads below see the unrotated picture
    // even when Source and Dest are one image.
    const QImage source = Source;
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    const long double radians = Angle * kPi / 180.0L;
    // Rounded to double before it is widened again; keeping the long double result could tip a
    // later rounding.
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);
    const long double s = sine;
    const long double c = cosine;
    const int ox = (Dest.width() - sourceWidth) / 2;
    const int oy = (Dest.height() - sourceHeight) / 2;
    const auto clamp = [](int value, int low, int high) {
        return value > high ? high : value < low ? low : value;
    };

    for (int j = 0; j < Dest.height(); ++j) {
        uchar* row = Dest.scanLine(j);
        const long long v = 2 * (static_cast<long long>(j) - CenterY + 1);
        for (int i = 0; i < Dest.width(); ++i) {
            const long long u = 2 * (static_cast<long long>(i) - CenterX + 1);
            const long double sx = (u * c - v * s - 1) / 2 + CenterX - ox;
            const long double sy = (u * s + v * c - 1) / 2 + CenterY - oy;
            if (!(sx > -1 && sx < sourceWidth && sy > -1 && sy < sourceHeight))
                continue;
            const long roundedX = std::lrint(sx);
            const long roundedY = std::lrint(sy);
            // A point just past the edge passes the test above but rounds out of the source: -0.7
            // gives -1, and sourceWidth - 0.3 gives sourceWidth.
            if (roundedX < 0 || roundedX >= sourceWidth || roundedY < 0 || roundedY >= sourceHeight)
                continue;
            const int x0 = static_cast<int>(roundedX);
            const int y0 = static_cast<int>(roundedY);
            const long double fx = sx - x0;
            const long double fy = sy - y0;
            const int x1 = clamp(x0 + 1, 0, sourceWidth - 1);
            const int y1 = clamp(y0 + 1, 0, sourceHeight - 1);
            const uchar* a = source.constScanLine(y0) + 3 * x0;
            const uchar* b = source.constScanLine(y0) + 3 * x1;
            const uchar* cc = source.constScanLine(y1) + 3 * x0;
            const uchar* d = source.constScanLine(y1) + 3 * x1;
            for (int channel = 2; channel >= 0; --channel) {
                const long double top = (b[channel] - a[channel]) * fx + a[channel];
                const long double bottom = (d[channel] - cc[channel]) * fx + cc[channel];
                const long double value = (bottom - top) * fy + top;
                // x0 is the nearest column, so fx runs from -0.5 to 0.5, and a negative fraction
                // goes beyond the two pixels: 250 and 200 at -0.5 give 275, held to 255.
                row[3 * i + channel] = static_cast<uchar>(clamp(static_cast<int>(std::lrint(value)), 0, 255));
            }
        }
    }
}
