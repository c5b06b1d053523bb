#include "render/rotatebitmap.h"

#include <cmath>

namespace {

// Pi to the full 64-bit mantissa of long double.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

constexpr QImage::Format kPixelFormat = QImage::Format_BGR888; // bytes blue, green, red

// Rounds to the nearest whole number, an exact half to the even neighbour (the default rounding
// mode, which the program never changes).
long double RoundHalfEven(long double value)
{
    return std::rint(value);
}

void ConvertToPixelFormat(QImage& image)
{
    if (!image.isNull() && image.format() != kPixelFormat)
        image.convertTo(kPixelFormat);
}

} // namespace

int ClampInt(int Value, int Low, int High)
{
    if (Value > High)
        return High;
    if (Value < Low)
        return Low;
    return Value;
}

std::uint8_t ClampByte(int Value)
{
    if (Value > 255)
        return 255;
    if (Value < 0)
        return 0;
    return static_cast<std::uint8_t>(Value);
}

void RotateBitmap(QImage& Source, QImage& Dest, int CenterX, int CenterY, long double Angle)
{
    ConvertToPixelFormat(Source);
    ConvertToPixelFormat(Dest);

    // A second handle on the source pixels: should Dest share them, writing to Dest detaches it
    // and the reads below still see the source as it was.
    const QImage source = Source;
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    const int destWidth = Dest.width();
    const int destHeight = Dest.height();

    const long double radians = Angle * kPi / 180.0L;
    // Sine and cosine are kept in double precision, as stored values; the pixel arithmetic widens
    // them again.
    const double sine = std::sin(radians);
    const double cosine = std::cos(radians);
    const long double s = sine;
    const long double c = cosine;
    const int ox = (destWidth - sourceWidth) / 2;  // truncates toward zero
    const int oy = (destHeight - sourceHeight) / 2;

    for (int j = 0; j < destHeight; ++j) {
        uchar* row = Dest.scanLine(j);
        // Twice the offset from the centre, in 64 bits so that no centre can overflow it.
        const long long v = 2 * (static_cast<long long>(j) - CenterY + 1);
        for (int i = 0; i < destWidth; ++i) {
            const long long u = 2 * (static_cast<long long>(i) - CenterX + 1);
            const long double sx = (u * c - v * s - 1) / 2 + CenterX - ox;
            const long double sy = (u * s + v * c - 1) / 2 + CenterY - oy;

            // The nearest pixel, not the one below: a coordinate of 3.7 blends from pixel 4.
            const long double baseX = RoundHalfEven(sx);
            const long double baseY = RoundHalfEven(sy);
            // Written so that a NaN coordinate fails the test too.
            if (!(baseX >= 0 && baseX < sourceWidth && baseY >= 0 && baseY < sourceHeight))
                continue;
            const int x0 = static_cast<int>(baseX);
            const int y0 = static_cast<int>(baseY);
            const long double fx = sx - baseX; // -0.5 to 0.5, negative where sx was rounded up
            const long double fy = sy - baseY;
            // Always the next column and row, whatever the sign of the fraction; the base itself
            // in the last column or row.
            const int x1 = ClampInt(x0 + 1, 0, sourceWidth - 1);
            const int y1 = ClampInt(y0 + 1, 0, sourceHeight - 1);

            const uchar* upper = source.constScanLine(y0);
            const uchar* lower = source.constScanLine(y1);
            const uchar* a = upper + 3 * x0;
            const uchar* b = upper + 3 * x1;
            const uchar* cc = lower + 3 * x0;
            const uchar* d = lower + 3 * x1;
            uchar* out = row + 3 * i;
            for (int channel = 2; channel >= 0; --channel) { // red, green, blue
                const long double top = (b[channel] - a[channel]) * fx + a[channel];
                const long double bottom = (d[channel] - cc[channel]) * fx + cc[channel];
                const long double value = (bottom - top) * fy + top;
                // |value| stays below 640, so the conversion is exact.
                out[channel] = ClampByte(static_cast<int>(RoundHalfEven(value)));
            }
        }
    }
}
