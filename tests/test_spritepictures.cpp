// The pictures a sprite's control shows: turned once per angle, kept for the angles drawn last,
// each exactly what RotateBitmap paints on the background.

#include "render/spritepictures.h"
#include "support/qtprinters.h"
#include "support/rotatebitmapreference.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

const QColor kBackground(230, 230, 230);

// A small bitmap with something to turn: a ramp in each channel.
QImage Bitmap()
{
    QImage bitmap(12, 7, QImage::Format_RGB32);
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x)
            bitmap.setPixel(x, y, qRgb(20 * x, 30 * y, 255 - 10 * x - 5 * y));
    }
    return bitmap;
}

// The bitmap turned on the background by the plain per-pixel evaluation of RotateBitmap.
QImage Expected(QSize size, float angle)
{
    QImage source = Bitmap();
    QImage expected(size, QImage::Format_BGR888);
    expected.fill(kBackground);
    ReferenceRotateBitmap(source, expected, size.width() / 2, size.height() / 2, angle);
    return expected;
}

QImage AsTurned(const QImage& picture)
{
    return picture.convertToFormat(QImage::Format_BGR888);
}

TEST(SpritePictures, TurnedAsRotateBitmapPaintsOnTheBackgroundReadyToShow)
{
    SpritePictures pictures(kBackground);
    const QSize size(20, 16);
    EXPECT_FALSE(pictures.HasBitmap());
    QImage grey(size, QImage::Format_BGR888);
    grey.fill(kBackground);
    EXPECT_EQ(AsTurned(pictures.Turned(10.0f, size)), grey); // nothing to turn yet
    EXPECT_EQ(AsTurned(pictures.Background(size)), grey);

    pictures.SetBitmap(Bitmap());
    ASSERT_TRUE(pictures.HasBitmap());
    for (float angle : {0.0f, 0.5f, 37.5f, 90.0f, 359.5f, -12.25f}) {
        SCOPED_TRACE(angle);
        const QImage picture = pictures.Turned(angle, size);
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        EXPECT_EQ(AsTurned(picture), Expected(size, angle));
    }
    // Another size: other pictures.
    const QSize larger(31, 31);
    EXPECT_EQ(AsTurned(pictures.Turned(37.5f, larger)), Expected(larger, 37.5f));
    EXPECT_EQ(pictures.KeptAngles(), 1u);
}

// An angle drawn again shows the picture kept from before, not one turned anew. Only the angles
// drawn last are kept: the one drawn longest ago goes first.
TEST(SpritePictures, KeepsTheAnglesDrawnLast)
{
    SpritePictures pictures(kBackground);
    pictures.SetBitmap(Bitmap());
    const QSize size(20, 16);
    const QImage first = pictures.Turned(0.5f, size);
    const QImage second = pictures.Turned(1.0f, size);
    EXPECT_EQ(pictures.Turned(0.5f, size).cacheKey(), first.cacheKey());

    // Every half degree of a whole turn, 0.5 and 1 among them, 1 drawn once more half-way.
    qint64 zeroBefore = 0;
    for (std::size_t step = 0; step < SpritePictures::kKeptAngles; ++step) {
        const QImage picture = pictures.Turned(0.5f * static_cast<float>(step), size);
        if (step == 0)
            zeroBefore = picture.cacheKey();
        if (step == SpritePictures::kKeptAngles / 2)
            pictures.Turned(1.0f, size);
    }
    EXPECT_EQ(pictures.KeptAngles(), SpritePictures::kKeptAngles);
    EXPECT_EQ(pictures.Turned(0.5f, size).cacheKey(), first.cacheKey());
    EXPECT_EQ(pictures.Turned(1.0f, size).cacheKey(), second.cacheKey());

    // One angle more than can be kept: the one drawn longest ago, 0, is turned anew when it comes
    // again, and 0.5 and 1, drawn since, are still kept.
    pictures.Turned(400.0f, size);
    EXPECT_EQ(pictures.KeptAngles(), SpritePictures::kKeptAngles);
    const QImage zero = pictures.Turned(0.0f, size);
    EXPECT_NE(zero.cacheKey(), zeroBefore);
    EXPECT_EQ(AsTurned(zero), Expected(size, 0.0f));
    EXPECT_EQ(pictures.Turned(0.0f, size).cacheKey(), zero.cacheKey());
    EXPECT_EQ(pictures.Turned(0.5f, size).cacheKey(), first.cacheKey());
    EXPECT_EQ(pictures.Turned(1.0f, size).cacheKey(), second.cacheKey());
    EXPECT_EQ(pictures.KeptAngles(), SpritePictures::kKeptAngles);
}

} // namespace
