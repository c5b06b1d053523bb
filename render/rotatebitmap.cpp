#include "render/rotatebitmap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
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

// Most pixels are worked out in double precision first, the estimate, and only those that it
// cannot settle in extended precision (see RotateBitmap). It serves where coordinates stay this
// small: there double precision keeps them, and the blends made from them, within a
// hundred-millionth of the exact values, far inside kDoubt. And only where double arithmetic
// rounds to double precision, as SSE does, not to extended precision, as the x87 unit does.
constexpr int kEstimateLimit = 4096;
constexpr double kDoubt = 1e-6;
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kEstimateRounds = true;
#else
constexpr bool kEstimateRounds = false;
#endif

// The four source pixels that a destination pixel blends: the base pixel a, the next column's b,
// the next row's c and the diagonal d. The next column and row are always taken, whatever the sign
// of the fraction; the base itself in the last column or row.
struct Neighbours {
    const uchar* a;
    const uchar* b;
    const uchar* c;
    const uchar* d;

    // Four equal pixels blend to that pixel exactly: each difference is 0, so each product is a
    // zero and each sum the pixel's own value, which rounds to itself.
    bool Equal() const
    {
        return std::memcmp(a, b, 3) == 0 && std::memcmp(a, c, 3) == 0 && std::memcmp(a, d, 3) == 0;
    }
};

// The nearest whole number, an exact half to the even neighbour, for |value| below 2^51: adding
// and taking away 1.5 * 2^52 leaves no fraction, as the current rounding mode, to the nearest,
// rounds it away (std::nearbyint would be a library call without SSE 4.1).
inline double Nearest(double value)
{
    constexpr double kShift = 0x1.8p52;
    return (value + kShift) - kShift;
}

inline Neighbours NeighboursOf(const std::vector<const uchar*>& rows, int width, int height, int x0, int y0)
{
    const int x1 = ClampIntInline(x0 + 1, 0, width - 1);
    const int y1 = ClampIntInline(y0 + 1, 0, height - 1);
    const uchar* upper = rows[static_cast<std::size_t>(y0)];
    const uchar* lower = rows[static_cast<std::size_t>(y1)];
    return {upper + 3 * x0, upper + 3 * x1, lower + 3 * x0, lower + 3 * x1};
}

// The columns of a destination row that may sample the source; all others certainly do not.
struct ColumnSpan {
    int begin;
    int end;
};

// The row's source coordinates are, but for rounding, straight lines in the column i:
//   sx = cosine * (i - centerX + 1) + (-v * sine - 1) / 2 + toSourceX
//   sy = sine * (i - centerX + 1) + (v * cosine - 1) / 2 + toSourceY
// The span holds the columns where both lie within a margin of the source's -1 < sx < width,
// -1 < sy < height, and one column more on each side. The margin, a thousandth of a pixel, is far
// above what rounding, of the exact arithmetic or of these lines in double precision, can make of
// coordinates of any size an int allows, so that every column outside fails the exact test.
ColumnSpan ColumnsNearTheSource(double sine, double cosine, int centerX, long long v, double toSourceX,
                                double toSourceY, int sourceWidth, int sourceHeight, int destWidth)
{
    constexpr double kMargin = 1.0 / 1024;
    // Offsets t = i - centerX + 1 from lo to hi.
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    bool none = false;
    const auto within = [&](double slope, double constant, double low, double high) {
        low -= kMargin;
        high += kMargin;
        if (slope == 0.0) {
            none = none || !(constant > low && constant < high);
            return;
        }
        const double first = (low - constant) / slope;
        const double second = (high - constant) / slope;
        lo = std::max(lo, std::min(first, second));
        hi = std::min(hi, std::max(first, second));
    };
    const double vd = static_cast<double>(v);
    within(cosine, (-vd * sine - 1) / 2 + toSourceX, -1.0, sourceWidth);
    within(sine, (vd * cosine - 1) / 2 + toSourceY, -1.0, sourceHeight);
    if (none || !(lo <= hi))
        return {0, 0};
    // Back to columns, one more on each side, kept within the row before the conversion to int.
    const double first = std::floor(lo) - 1 + centerX - 1;
    const double last = std::ceil(hi) + 1 + centerX - 1;
    const double begin = std::clamp(first, 0.0, static_cast<double>(destWidth));
    const double end = std::clamp(last + 1, 0.0, static_cast<double>(destWidth));
    return {static_cast<int>(begin), static_cast<int>(end)};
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
    const int ox = (destWidth - sourceWidth) / 2; // truncates toward zero
    const int oy = (destHeight - sourceHeight) / 2;
    if (!std::isfinite(sine) || !std::isfinite(cosine))
        return; // every coordinate would be NaN, and no pixel written

    std::vector<const uchar*> sourceRows(static_cast<std::size_t>(sourceHeight));
    for (int y = 0; y < sourceHeight; ++y)
        sourceRows[static_cast<std::size_t>(y)] = source.constScanLine(y);

    // Per column: twice its offset from the centre, u, in 64 bits so that no centre can overflow
    // it, times the cosine and the sine. These are the very values that the exact expressions
    // below would compute in their place. And the same offsets' products in double precision for
    // the estimate.
    const auto columns = static_cast<std::size_t>(destWidth);
    std::vector<long double> uc(columns);
    std::vector<long double> us(columns);
    std::vector<double> cosineT(columns);
    std::vector<double> sineT(columns);
    for (int i = 0; i < destWidth; ++i) {
        const long long u = 2 * (static_cast<long long>(i) - CenterX + 1);
        const auto k = static_cast<std::size_t>(i);
        uc[k] = u * c;
        us[k] = u * s;
        cosineT[k] = cosine * static_cast<double>(u / 2);
        sineT[k] = sine * static_cast<double>(u / 2);
    }
    const auto modest = [](int value) { return value >= -kEstimateLimit && value <= kEstimateLimit; };
    const bool estimate = kEstimateRounds && modest(CenterX) && modest(CenterY) && modest(destWidth)
                          && modest(destHeight) && modest(sourceWidth) && modest(sourceHeight);
    // From destination to source coordinates, in double precision: no int can overflow here.
    const double toSourceX = static_cast<double>(CenterX) - ox;
    const double toSourceY = static_cast<double>(CenterY) - oy;

    for (int j = 0; j < destHeight; ++j) {
        const long long v = 2 * (static_cast<long long>(j) - CenterY + 1);
        const ColumnSpan span = ColumnsNearTheSource(sine, cosine, CenterX, v, toSourceX, toSourceY,
                                                     sourceWidth, sourceHeight, destWidth);
        if (span.begin >= span.end)
            continue;
        uchar* row = Dest.scanLine(j);
        const long double vs = v * s;
        const long double vc = v * c;

        // The pixel as defined, in extended precision throughout.
        const auto exactly = [&](int i) {
            const auto k = static_cast<std::size_t>(i);
            const long double sx = (uc[k] - vs - 1) / 2 + CenterX - ox;
            const long double sy = (us[k] + vc - 1) / 2 + CenterY - oy;

            // Only coordinates from -0.5 to just below width - 0.5 round into the source. This
            // first, coarser test also keeps huge and NaN coordinates away from the rounding.
            if (!(sx > -1 && sx < sourceWidth && sy > -1 && sy < sourceHeight))
                return;
            // The nearest pixel, not the one below: a coordinate of 3.7 blends from pixel 4.
            const long roundedX = RoundHalfEven(sx);
            const long roundedY = RoundHalfEven(sy);
            if (roundedX < 0 || roundedX >= sourceWidth || roundedY < 0 || roundedY >= sourceHeight)
                return;
            const int x0 = static_cast<int>(roundedX);
            const int y0 = static_cast<int>(roundedY);
            const Neighbours n = NeighboursOf(sourceRows, sourceWidth, sourceHeight, x0, y0);
            uchar* out = row + 3 * i;
            if (n.Equal()) {
                std::memcpy(out, n.a, 3);
                return;
            }
            const long double fx = sx - x0; // -0.5 to 0.5, negative where sx was rounded up
            const long double fy = sy - y0;
            for (int channel = 2; channel >= 0; --channel) { // red, green, blue
                const long double top = (n.b[channel] - n.a[channel]) * fx + n.a[channel];
                const long double bottom = (n.d[channel] - n.c[channel]) * fx + n.c[channel];
                const long double value = (bottom - top) * fy + top;
                // |value| stays below 640.
                out[channel] = ClampByteInline(static_cast<int>(RoundHalfEven(value)));
            }
        };

        if (!estimate) {
            for (int i = span.begin; i < span.end; ++i)
                exactly(i);
            continue;
        }

        // The estimate: the same arithmetic in double precision. The exact coordinates and blended
        // values lie far closer to its own than kDoubt, so wherever its values lie further than
        // kDoubt from a half, the exact ones round to the same whole numbers, and the estimate
        // writes what the definition writes. Near a half it leaves the pixel to the exact
        // arithmetic.
        const double vd = static_cast<double>(v);
        const double rowX = (-vd * sine - 1) / 2 + toSourceX;
        const double rowY = (vd * cosine - 1) / 2 + toSourceY;
        for (int i = span.begin; i < span.end; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const double sx = cosineT[k] + rowX;
            const double sy = sineT[k] + rowY;
            const double nearestX = Nearest(sx);
            const double nearestY = Nearest(sy);
            if (std::abs(sx - nearestX) > 0.5 - kDoubt || std::abs(sy - nearestY) > 0.5 - kDoubt) {
                exactly(i);
                continue;
            }
            // The nearest pixel lies inside the source just where the exact coordinates pass both
            // of its tests.
            if (nearestX < 0 || nearestX >= sourceWidth || nearestY < 0 || nearestY >= sourceHeight)
                continue;
            const int x0 = static_cast<int>(nearestX);
            const int y0 = static_cast<int>(nearestY);
            const Neighbours n = NeighboursOf(sourceRows, sourceWidth, sourceHeight, x0, y0);
            uchar* out = row + 3 * i;
            if (n.Equal()) {
                std::memcpy(out, n.a, 3);
                continue;
            }
            const double fx = sx - nearestX;
            const double fy = sy - nearestY;
            uchar blended[3];
            bool sure = true;
            for (int channel = 0; channel < 3 && sure; ++channel) {
                const double top = (n.b[channel] - n.a[channel]) * fx + n.a[channel];
                const double bottom = (n.d[channel] - n.c[channel]) * fx + n.c[channel];
                const double value = (bottom - top) * fy + top;
                const double nearest = Nearest(value);
                sure = std::abs(value - nearest) <= 0.5 - kDoubt;
                blended[channel] = ClampByteInline(static_cast<int>(nearest));
            }
            if (sure)
                std::memcpy(out, blended, 3);
            else
                exactly(i);
        }
    }
}
