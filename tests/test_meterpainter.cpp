// The level meters as they are shown and painted: how a meter falls back and holds its peak, the
// bars' lengths on the decibel scale, the RMS and peak parts, the hold mark, and nothing outside
// the bars but the letters.

#include "render/meterdisplay.h"
#include "render/meterpainter.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

using namespace std::chrono_literals;

const QColor kGrey(230, 230, 230);

TEST(MeterPixels, IsLinearInDecibelsBetweenTheFloorAndFullScale)
{
    struct Case {
        double db;
        int pixels;
    };
    const Case cases[] = {
        {-200.0, 0}, {kMeterFloorDb, 0}, {-45.0, 22}, {-30.0, 45}, {-6.0, 81}, {0.0, 91}, {6.0, 91},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeterPixels(c.db, 91), c.pixels) << c.db;
    EXPECT_EQ(MeterPixels(std::nan(""), 91), 0);
}

// How many pixels of a bar's middle row, from its left end, differ from the trough's colour.
int Lit(const QImage& image, int row)
{
    const QRect bar = MeterBar(row);
    const QRgb trough = qRgb(200, 200, 200);
    int lit = 0;
    for (int x = bar.left(); x <= bar.right(); ++x)
        lit += image.pixel(x, bar.center().y()) != trough;
    return lit;
}

TEST(PaintMeters, EachBarShowsItsChannel)
{
    QImage image(kMeterWidth, kMeterHeight, QImage::Format_RGB32);
    const MeterReading loud{-6.0, -12.0, -3.0};
    const MeterReading quiet{-40.0, -50.0, -40.0};
    PaintMeters(image, kGrey, loud, quiet);

    const int length = MeterBar(0).width();
    // The left bar is lit up to its peak and marked at its hold; the right one only a little.
    EXPECT_EQ(Lit(image, 0), MeterPixels(-6.0, length) + 1); // the hold mark lies beyond the peak
    EXPECT_EQ(Lit(image, 1), MeterPixels(-40.0, length));
    const QRect left = MeterBar(0);
    const int y = left.center().y();
    const QRgb rms = image.pixel(left.left(), y);
    const QRgb peak = image.pixel(left.left() + MeterPixels(-12.0, length) + 1, y);
    EXPECT_NE(rms, peak) << "the RMS part and the peak part differ";
    EXPECT_NE(image.pixel(left.left() + MeterPixels(-3.0, length) - 1, y), qRgb(200, 200, 200))
        << "hold mark";

    // Silence leaves both bars empty; the background is the field's grey around them.
    PaintMeters(image, kGrey, MeterReading{}, MeterReading{});
    EXPECT_EQ(Lit(image, 0), 0);
    EXPECT_EQ(Lit(image, 1), 0);
    EXPECT_EQ(image.pixel(kMeterWidth - 1, kMeterHeight - 1), kGrey.rgb());
}

TEST(PaintMeters, ThePeakNearFullScaleShowsInRed)
{
    QImage image(kMeterWidth, kMeterHeight, QImage::Format_RGB32);
    PaintMeters(image, kGrey, MeterReading{0.0, -10.0, 0.0}, MeterReading{-4.0, -10.0, -4.0});
    const QRect bar = MeterBar(0);
    const QColor end = image.pixelColor(bar.right() - 2, bar.center().y());
    EXPECT_GT(end.red(), 150);
    EXPECT_LT(end.green(), 50);
    const QColor below =
        image.pixelColor(MeterBar(1).left() + MeterPixels(-5.0, bar.width()), MeterBar(1).center().y());
    EXPECT_LT(below.red(), 150);
}

TEST(LevelDb, IsTwentyLogTenAboveTheFloor)
{
    EXPECT_EQ(LevelDb(1.0f), 0.0);
    EXPECT_NEAR(LevelDb(0.5f), -6.0206, 1e-4);
    EXPECT_EQ(LevelDb(0.0f), kMeterFloorDb);
    EXPECT_EQ(LevelDb(1e-9f), kMeterFloorDb);
    EXPECT_EQ(LevelDb(std::nanf("")), kMeterFloorDb);
}

// The bar rises at once and falls 24 dB a second; the hold mark stays a second at the highest
// peak, then falls as the bar does.
TEST(MeterDisplay, RisesAtOnceFallsSteadilyAndHoldsThePeak)
{
    MeterDisplay display;
    MeterReading shown = display.Update(1.0f, 0.5f, 16ms);
    EXPECT_EQ(shown.peakDb, 0.0);
    EXPECT_EQ(shown.holdDb, 0.0);
    EXPECT_NEAR(shown.rmsDb, -6.0206, 1e-4);

    shown = display.Update(0.0f, 0.0f, 500ms);
    EXPECT_NEAR(shown.peakDb, -12.0, 1e-9);
    EXPECT_EQ(shown.holdDb, 0.0) << "held";
    EXPECT_EQ(shown.rmsDb, kMeterFloorDb);

    shown = display.Update(0.0f, 0.0f, 400ms); // held 900 ms so far
    EXPECT_EQ(shown.holdDb, 0.0);
    shown = display.Update(0.0f, 0.0f, 200ms); // held 1.1 s: falling now
    EXPECT_LT(shown.holdDb, 0.0);
    EXPECT_GE(shown.holdDb, shown.peakDb);

    shown = display.Update(0.0f, 0.0f, 10s);
    EXPECT_EQ(shown.peakDb, kMeterFloorDb);
    EXPECT_EQ(shown.holdDb, kMeterFloorDb);

    // A new peak takes the hold mark back up.
    shown = display.Update(0.25f, 0.1f, 16ms);
    EXPECT_NEAR(shown.holdDb, -12.0412, 1e-4);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication application(argc, argv); // QPainter draws text through the platform's fonts
    return RUN_ALL_TESTS();
}
