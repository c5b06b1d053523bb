// Turning a bitmap about a point: where each destination pixel samples the source, how the four
// source pixels are blended and rounded, and which pixels are left alone.

#include "render/rotatebitmap.h"
#include "support/rotatebitmapreference.h"

#include <QColor>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

constexpr int kUnwritten = -1;
// What the destination holds before a call; no blend of the sources below gives it.
constexpr QRgb kFill = qRgb(1, 2, 3);

QImage Filled(int width, int height, QRgb colour = kFill)
{
    QImage image(width, height, QImage::Format_BGR888);
    image.fill(QColor::fromRgb(colour));
    return image;
}

// A source whose pixels are grey levels, one row of the list per row of the picture.
QImage Greys(std::initializer_list<std::initializer_list<int>> rows)
{
    QImage image(static_cast<int>(rows.begin()->size()), static_cast<int>(rows.size()),
                 QImage::Format_BGR888);
    int y = 0;
    for (const auto& row : rows) {
        int x = 0;
        for (int level : row)
            image.setPixel(x++, y, qRgb(level, level, level));
        ++y;
    }
    return image;
}

// One destination row as grey levels, kUnwritten where the pixel still holds kFill.
std::vector<int> RowLevels(const QImage& image, int y)
{
    std::vector<int> levels;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if (pixel == kFill) {
            levels.push_back(kUnwritten);
            continue;
        }
        EXPECT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)) << "at " << x;
        levels.push_back(qRed(pixel));
    }
    return levels;
}

std::vector<int> ColumnLevels(const QImage& image, int x)
{
    std::vector<int> levels;
    for (int y = 0; y < image.height(); ++y)
        levels.push_back(RowLevels(image, y)[static_cast<std::size_t>(x)]);
    return levels;
}

// At angle 0 the destination column i samples the source at i + 0.5 (equal widths), so every
// coordinate is an exact half: even columns blend i and i + 1 half and half, odd columns round up
// to i + 1 and extrapolate from i + 1 and i + 2.
TEST(RotateBitmap, UprightRowsBlendAndRound)
{
    struct Case {
        const char* what;
        std::initializer_list<int> source;
        std::vector<int> expected; // as wide as the destination
    };
    const Case cases[] = {
        {"ramp", {0, 10, 20, 30, 40, 50}, {5, 15, 25, 35, 45, kUnwritten}},
        {"step: 127.5 stores 128", {0, 0, 0, 255, 255, 255}, {0, 0, 128, 255, 255, kUnwritten}},
        {"126.5 stores 126", {0, 253}, {126, kUnwritten}},
        {"overshoot 382.5 stores 255", {0, 0, 255, 0}, {0, 255, 128, kUnwritten}},
        {"undershoot -127.5 stores 0", {60, 60, 0, 255}, {60, 0, 128, kUnwritten}},
        {"one pixel", {77}, {77}},
        // Placed by (4 - 9) / 2 = -2, truncated toward zero: the first column samples 2.5.
        {"narrower destination", {0, 10, 20, 30, 40, 50, 60, 70, 80}, {25, 35, 45, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage source = Greys({c.source});
        QImage dest = Filled(static_cast<int>(c.expected.size()), 1);
        RotateBitmap(source, dest, 3, 0, 0.0L);
        EXPECT_EQ(RowLevels(dest, 0), c.expected);
    }
}

TEST(RotateBitmap, UprightSquareBlendsBothWays)
{
    // Every channel holds x + 10 y.
    QImage source = Greys({{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}});
    QImage dest = Filled(4, 4);
    RotateBitmap(source, dest, 2, 2, 0.0L);
    EXPECT_EQ(RowLevels(dest, 0), (std::vector<int>{6, 6, 8, kUnwritten}));
    EXPECT_EQ(RowLevels(dest, 1), (std::vector<int>{16, 16, 18, kUnwritten}));
    EXPECT_EQ(RowLevels(dest, 2), (std::vector<int>{26, 26, 28, kUnwritten}));
    EXPECT_EQ(RowLevels(dest, 3), (std::vector<int>(4, kUnwritten)));
}

// The next column or row of the last one is the pixel itself: a source one pixel wide (high)
// never blends across, and nothing beyond the picture, such as the fill bytes at the end of its
// rows, is read.
TEST(RotateBitmap, SinglePixelWideOrHighSourcesBlendOneWayOnly)
{
    const std::vector<int> expected = {50, 180, 220, kUnwritten};

    QImage column = Greys({{0}, {100}, {200}, {240}});
    for (int y = 0; y < column.height(); ++y)
        column.scanLine(y)[3] = 255; // the row's fill byte, where a next column would start
    QImage dest = Filled(1, 4);
    RotateBitmap(column, dest, 0, 2, 0.0L);
    EXPECT_EQ(ColumnLevels(dest, 0), expected);

    QImage row = Greys({{0, 100, 200, 240}});
    dest = Filled(4, 1);
    RotateBitmap(row, dest, 2, 0, 0.0L);
    EXPECT_EQ(RowLevels(dest, 0), expected);
}

TEST(RotateBitmap, ChannelsStayInTheirBytes)
{
    QImage source(2, 1, QImage::Format_BGR888);
    source.setPixel(0, 0, qRgb(10, 20, 30));
    source.setPixel(1, 0, qRgb(110, 220, 30));
    QImage dest = Filled(2, 1);
    RotateBitmap(source, dest, 1, 0, 0.0L);
    const uchar* bytes = dest.constScanLine(0);
    EXPECT_EQ(bytes[0], 30);  // blue
    EXPECT_EQ(bytes[1], 120); // green
    EXPECT_EQ(bytes[2], 60);  // red
}

// A picture placed in a larger one at angle 0: which columns and rows get written.
TEST(RotateBitmap, UprightPlacementInALargerPicture)
{
    struct Case {
        const char* what;
        QSize source;
        QSize dest;
        QRect written;
    };
    const Case cases[] = {
        {"listener", {32, 32}, {45, 45}, QRect(QPoint(5, 5), QPoint(36, 36))},
        {"speakers", {48, 16}, {50, 50}, QRect(QPoint(0, 16), QPoint(47, 31))},
        {"smaller destination", {9, 9}, {4, 4}, QRect(QPoint(0, 0), QPoint(3, 3))},
    };
    const QRgb colour = qRgb(200, 100, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage source = Filled(c.source.width(), c.source.height(), colour);
        QImage dest = Filled(c.dest.width(), c.dest.height());
        RotateBitmap(source, dest, c.dest.width() / 2, c.dest.height() / 2, 0.0L);
        for (int y = 0; y < dest.height(); ++y) {
            for (int x = 0; x < dest.width(); ++x) {
                ASSERT_EQ(dest.pixel(x, y), c.written.contains(x, y) ? colour : kFill)
                    << "at " << x << ", " << y;
            }
        }
    }
}

// The base pixel is the nearest one, halves to even: a coordinate of -0.5 takes pixel 0 and
// extrapolates from pixels 0 and 1, one of -0.51 takes pixel -1 and is skipped.
TEST(RotateBitmap, CoordinatesJustLeftOfTheSource)
{
    // Column 0 of the destination lies on the vertical through the centre, where a small turn
    // moves the sample left by sin(angle) per row below the centre row: -0.49, -0.5, -0.51.
    const long double angle = std::asin(0.01L) * 180.0L / 3.141592653589793238462643383279502884L;
    QImage source =
        Greys({{100, 200, 200, 200}, {100, 200, 200, 200}, {100, 200, 200, 200}, {100, 200, 200, 200}});
    QImage dest = Filled(6, 4);
    RotateBitmap(source, dest, 1, 2, angle);
    const std::vector<int> column = ColumnLevels(dest, 0);
    EXPECT_EQ(column[0], 51);         // at -0.49
    EXPECT_EQ(column[1], 50);         // at -0.5: 100 + (200 - 100) * -0.5
    EXPECT_EQ(column[2], kUnwritten); // at -0.51
}

// Rows are counted downwards, so a positive angle turns the picture counter-clockwise on screen.
TEST(RotateBitmap, PositiveAnglesTurnCounterClockwise)
{
    struct Case {
        const char* what;
        QPoint mark;      // in the source, about its centre (4, 4)
        QPoint direction; // where it should land, seen from the destination's centre (4, 4)
    };
    const Case cases[] = {
        {"above lands left", {4, 1}, {-1, 0}},
        {"left lands below", {1, 4}, {0, 1}},
        {"right lands above", {7, 4}, {0, -1}},
        {"below lands right", {4, 7}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage source = Filled(9, 9, qRgb(0, 0, 0));
        source.setPixel(c.mark, qRgb(255, 255, 255));
        QImage dest = Filled(9, 9, qRgb(0, 0, 0));
        RotateBitmap(source, dest, 4, 4, 90.0L);

        QPoint brightest;
        int level = -1;
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 9; ++x) {
                if (qRed(dest.pixel(x, y)) > level) {
                    level = qRed(dest.pixel(x, y));
                    brightest = {x, y};
                }
            }
        }
        EXPECT_GE(level, 128);
        const QPoint offset = brightest - QPoint(4, 4);
        // The mark's side: along the expected axis it is well away from the centre, and further
        // than across it.
        const int along = offset.x() * c.direction.x() + offset.y() * c.direction.y();
        const int across = std::abs(offset.x() * c.direction.y() + offset.y() * c.direction.x());
        EXPECT_GE(along, 2) << "landed at " << brightest.x() << ", " << brightest.y();
        EXPECT_GT(along, across) << "landed at " << brightest.x() << ", " << brightest.y();
    }
}

TEST(RotateBitmap, EmptyPicturesWriteNothing)
{
    QImage empty;
    QImage dest = Filled(3, 3);
    const QImage before = dest;
    RotateBitmap(empty, dest, 1, 1, 30.0L);
    EXPECT_EQ(dest, before);

    QImage source = Filled(3, 3, qRgb(9, 9, 9));
    QImage noDest;
    RotateBitmap(source, noDest, 0, 0, 30.0L);
    EXPECT_TRUE(noDest.isNull());
    EXPECT_EQ(source, Filled(3, 3, qRgb(9, 9, 9)));
}

// Pictures in other formats are converted, keeping what they show; the source is only read, and
// the fill bytes at the ends of the destination's rows are left alone.
TEST(RotateBitmap, ConvertsFormatsAndLeavesRowFillAlone)
{
    QImage source(5, 5, QImage::Format_RGB32);
    source.fill(QColor(40, 80, 120));
    QImage dest(9, 9, QImage::Format_ARGB32);
    dest.fill(QColor(230, 230, 230));
    RotateBitmap(source, dest, 4, 4, 0.0L);
    ASSERT_EQ(source.format(), QImage::Format_BGR888);
    ASSERT_EQ(dest.format(), QImage::Format_BGR888);
    EXPECT_EQ(source, Filled(5, 5, qRgb(40, 80, 120)));
    EXPECT_EQ(dest.pixel(0, 0), qRgb(230, 230, 230)); // outside the source: kept
    EXPECT_EQ(dest.pixel(4, 4), qRgb(40, 80, 120));

    // Five pixels take 15 bytes of a 16-byte row.
    QImage ramp(5, 5, QImage::Format_BGR888);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x)
            ramp.setPixel(x, y, qRgb(40 * x, 50 * y, 200));
        ramp.scanLine(y)[15] = 0xAB;
    }
    const QImage rampBefore = ramp.copy();
    QImage turned = Filled(5, 5);
    for (int y = 0; y < 5; ++y)
        turned.scanLine(y)[15] = 0xCD;
    RotateBitmap(ramp, turned, 2, 2, 33.0L);
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(std::memcmp(ramp.constScanLine(y), rampBefore.constScanLine(y), 16), 0);
        EXPECT_EQ(turned.constScanLine(y)[15], 0xCD);
    }
}

// Turning a picture into itself gives what turning a copy of it would.
TEST(RotateBitmap, SamePictureAsSourceAndDestination)
{
    QImage picture(6, 6, QImage::Format_BGR888);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x)
            picture.setPixel(x, y, qRgb(40 * x, 40 * y, 0));
    }
    QImage copy = picture.copy();
    QImage expected = picture.copy();
    RotateBitmap(copy, expected, 3, 3, 45.0L);
    RotateBitmap(picture, picture, 3, 3, 45.0L);
    EXPECT_EQ(picture, expected);
}

// A picture of blocks in a few colours, as the sprites are drawn, with a pixel of another colour
// here and there: turned, it has stretches where all four pixels of a blend are equal, and
// stretches where they are not.
QImage Blocks(QRandomGenerator& random, int width, int height)
{
    QRgb colours[4];
    for (QRgb& colour : colours)
        colour = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
    const int block = 1 + random.bounded(6);
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb noise = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
            image.setPixel(x, y,
                           random.bounded(10) == 0 ? noise : colours[(x / block + 3 * (y / block)) % 4]);
        }
    }
    return image;
}

// The angles a drag reaches, other angles, and some that no drag reaches.
long double SomeAngle(QRandomGenerator& random)
{
    const long double special[] = {0.0L,
                                   90.0L,
                                   180.0L,
                                   270.0L,
                                   -90.0L,
                                   45.0L,
                                   1e-9L,
                                   359.9999L,
                                   1e12L,
                                   std::numeric_limits<long double>::quiet_NaN(),
                                   std::numeric_limits<long double>::infinity()};
    switch (random.bounded(3)) {
    case 0:
        return random.bounded(720) * 0.5L;
    case 1:
        return static_cast<long double>(random.bounded(1440.0) - 720.0);
    default:
        return special[random.bounded(static_cast<int>(std::size(special)))];
    }
}

// Every pixel as the plain per-pixel evaluation (support/rotatebitmapreference.h) writes it, for
// pictures of many sizes, centres and angles.
TEST(RotateBitmap, WritesWhatThePlainEvaluationWrites)
{
    QRandomGenerator random(20240611);
    for (int round = 0; round < 4000; ++round) {
        QImage source = Blocks(random, 1 + random.bounded(40), 1 + random.bounded(40));
        const QSize size(1 + random.bounded(60), 1 + random.bounded(60));
        // Mostly the centre, as the window turns its sprites; also other points, and far ones.
        const int far[] = {5000, -5000, 1 << 30, std::numeric_limits<int>::max(),
                           std::numeric_limits<int>::min()};
        const auto centre = [&](int middle) {
            switch (random.bounded(8)) {
            case 0:
                return far[random.bounded(static_cast<int>(std::size(far)))];
            case 1:
            case 2:
                return random.bounded(-30, 90);
            default:
                return middle;
            }
        };
        const int centerX = centre(size.width() / 2);
        const int centerY = centre(size.height() / 2);
        const long double angle = SomeAngle(random);
        QImage expected = Filled(size.width(), size.height());
        QImage referenceSource = source.copy();
        ReferenceRotateBitmap(referenceSource, expected, centerX, centerY, angle);

        QImage dest = Filled(size.width(), size.height());
        RotateBitmap(source, dest, centerX, centerY, angle);
        ASSERT_EQ(dest, expected) << "round " << round << ": " << source.width() << "x" << source.height()
                                  << " into " << size.width() << "x" << size.height() << " about " << centerX
                                  << ", " << centerY << " by " << static_cast<double>(angle);
    }
}

TEST(Clamps, LimitToTheirBounds)
{
    struct IntCase {
        int value, low, high, expected;
    };
    const IntCase ints[] = {
        {5, 0, 3, 3}, {-2, 0, 3, 0}, {2, 0, 3, 2},
        {0, 0, 3, 0}, {3, 0, 3, 3},  {5, 7, 3, 3}, // the upper bound is tested first
        {1, 7, 3, 7},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ClampInt(c.value, c.low, c.high), c.expected);
    }

    struct ByteCase {
        int value, expected;
    };
    const ByteCase bytes[] = {{300, 255}, {256, 255}, {255, 255}, {128, 128}, {0, 0}, {-7, 0}};
    for (const ByteCase& c : bytes) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ClampByte(c.value), c.expected);
    }
}

} // namespace
