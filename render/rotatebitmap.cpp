#include "render/rotatebitmap.h"

#include <cmath>
#include <vector>

namespace {

// Pi to the full 64-bit mantissa of long double.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

constexpr QImage::Format kPixelFormat = QImage::Format_BGR888; // bytes blue, green, red

// Rounds to the nearest whole number, an exact half to the even neighbour (the default rounding
// mode, which the program never changes). For values that fit a long.
long RoundHalfEven(long double value)
{
    return std::lrint(value);
}

// The clamps, for use inside the loop, where the exported functions would be called rather than
// inlined in position-independent code.
inline int ClampIntInline(int value, int low, int high)
{
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

inline std::uint8_t ClampByteInline(int value)
{
    if (value > 255)
        return 255;
    if (value < 0)
        return 0;
    return static_cast<std::uint8_t>(value);
}

void ConvertToPixelFormat(QImage& image)
{
    if (!image.isNull() && image.format() != kPixelFormat)
        image.convertTo(kPixelFormat);
}

} // namespace

int ClampInt(int Value, int Low, int High)
{
    return ClampIntInline(Value, Low, High);
}

std::uint8_t ClampByte(int Value)
{
    return ClampByteInline(Value);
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

    std::vector<const uchar*> sourceRows(static_cast<std::size_t>(sourceHeight));
    for (int y = 0; y < sourceHeight; ++y)
        sourceRows[static_cast<std::size_t>(y)] = source.constScanLine(y);

    for (int j = 0; j < destHeight; ++j) {
        uchar* row = Dest.scanLine(j);
        // Twice the offset from the centre, in 64 bits so that no centre can overflow it.
        const long long v = 2 * (static_cast<long long>(j) - CenterY + 1);
        for (int i = 0; i < destWidth; ++i) {
            const long long u = 2 * (static_cast<long long>(i) - CenterX + 1);
            const long double sx = (u * c - v * s - 1) / 2 + CenterX - ox;
            const long double sy = (u * s + v * c - 1) / 2 + CenterY - oy;

            // Only coordinates from -0.5 to just below width - 0.5 round into the source. This
            // first, coarser test also keeps huge and NaN coordinates away from the rounding.
            if (!(sx > -1 && sx < sourceWidth && sy > -1 && sy < sourceHeight))
                continue;
            // The nearest pixel, not the one below: a coordinate of 3.7 blends from pixel 4.
            const long roundedX = RoundHalfEven(sx);
            const long roundedY = RoundHalfEven(sy);
            if (roundedX < 0 || roundedX >= sourceWidth || roundedY < 0 || roundedY >= sourceHeight)
                continue;
            const int x0 = static_cast<int>(roundedX);
            const int y0 = static_cast<int>(roundedY);
            const long double fx = sx - x0; // -0.5 to 0.5, negative where sx was rounded up
            const long double fy = sy - y0;
            // Always the next column and row, whatever the sign of the fraction; the base itself
            // in the last column or row.
            const int x1 = ClampIntInline(x0 + 1, 0, sourceWidth - 1);
            const int y1 = ClampIntInline(y0 + 1, 0, sourceHeight - 1);

            const uchar* upper = sourceRows[static_cast<std::size_t>(y0)];
            const uchar* lower = sourceRows[static_cast<std::size_t>(y1)];
            const uchar* a = upper + 3 * x0;
            const uchar* b = upper + 3 * x1;
            const uchar* cc = lower + 3 * x0;
            const uchar* d = lower + 3 * x1;
            uchar* out = row + 3 * i;
            for (int channel = 2; channel >= 0; --channel) { // red, green, blue
                const long double top = (b[channel] - a[channel]) * fx + a[channel];
                const long double bottom = (d[channel] - cc[channel]) * fx + cc[channel];
                const long double value = (bottom - top) * fy + top;
                // |value| stays below 640.
                out[channel] = ClampByteInline(static_cast<int>(RoundHalfEven(value)));
            }
        }
    }
}
