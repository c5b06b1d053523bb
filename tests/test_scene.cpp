// Angle wrapping, the measurements of the scene and the format of its labels.

#include "scene/formatvalue.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"
#include "support/qtprinters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(NormalizeAngle, WrapsOneTurnAtATime)
{
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {0.0f, 0.0f},      {-0.5f, 359.5f}, {360.0f, 0.0f},  {720.0f, 0.0f},
        {-360.0f, 0.0f},   {725.5f, 5.5f},  {-540.0f, 180.0f}, {359.5f, 359.5f},
        {-490.0f, 230.0f}, {-0.00001f, 0.0f}, // passes through exactly 360 on its way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const float result = NormalizeAngle(c.in);
        EXPECT_EQ(result, c.out);
        EXPECT_GE(result, 0.0f);
        EXPECT_LT(result, 360.0f);
    }
}

TEST(NormalizeAngle, EndsForHugeMagnitudes)
{
    EXPECT_EQ(NormalizeAngle(1.0e12f), std::fmod(1.0e12f, 360.0f));
    EXPECT_EQ(NormalizeAngle(-3.6e9f), 0.0f);
}

// Sprites as the layout stores them; the listener is moved to place its centre.
constexpr QRect kSpeakers(183, 125, 50, 50); // centre (208, 150)

QRect ListenerCentredAt(int x, int y)
{
    return {x - 22, y - 22, 45, 45};
}

TEST(MeasureScene, DistanceAndBearingOfThePlacements)
{
    struct Case {
        const char* what;
        QRect listener;
        float camRot;
        const char* distance;
        const char* relAngle;
    };
    const Case cases[] = {
        {"stored layout: listener below", QRect(186, 228, 45, 45), 0.0f, "5.00", "0.00"},
        {"listener right", QRect(286, 128, 45, 45), 0.0f, "5.00", "90.00"},
        {"listener right, turned", QRect(286, 128, 45, 45), 30.0f, "5.00", "60.00"},
        {"listener above", ListenerCentredAt(208, 50), 0.0f, "5.00", "180.00"},
        {"listener left", ListenerCentredAt(108, 150), 0.0f, "5.00", "270.00"},
        {"listener right and below", ListenerCentredAt(308, 250), 0.0f, "7.07", "45.00"},
        {"coincident", ListenerCentredAt(208, 150), 0.0f, "0.00", "0.00"},
        {"coincident, turned", ListenerCentredAt(208, 150), 90.0f, "0.00", "270.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Measurement m = MeasureScene(SpriteCentre(kSpeakers), SpriteCentre(c.listener), c.camRot);
        EXPECT_EQ(FormatValue(m.Distance, "."), c.distance);
        EXPECT_EQ(FormatValue(m.RelAngle, "."), c.relAngle);
    }
}

TEST(MeasureScene, StoresTheRoundedExtendedResults)
{
    const Measurement diagonal =
        MeasureScene(SpriteCentre(kSpeakers), SpriteCentre(ListenerCentredAt(308, 250)), 0.0f);
    EXPECT_EQ(diagonal.Distance, static_cast<float>(std::sqrt(20000.0L) / 20.0L));
    EXPECT_EQ(diagonal.RelAngle, 45.0f);
    EXPECT_EQ(SpriteCentre(QRect(186, 228, 45, 45)), QPoint(208, 250));
}

float NextUp(float value)
{
    return std::nextafter(value, 1000.0f);
}

TEST(FormatValue, RoundsHalfAwayFromZeroOnTheExactValue)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.00"},
        {5.0f, "5.00"},
        {0.125f, "0.13"},            // an exact half: away from zero
        {2.675f, "2.67"},            // the nearest float lies just below 2.675
        {NextUp(2.675f), "2.68"},
        {359.5f, "359.50"},
        {NextUp(359.995f), "360.00"}, // a stored value of 359.995 or more
        {0.004999f, "0.00"},
        {0.005f, "0.00"},            // the float nearest 0.005 lies just below it
        {NextUp(0.005f), "0.01"},
        {99.995f, "100.00"},
        {-0.001f, "0.00"},
        {-2.5f, "-2.50"},
        {1e-30f, "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatValue(c.value, "."), QString::fromLatin1(c.text));
    }
}

TEST(FormatValue, UsesTheLocaleDecimalSeparator)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatValue(5.0f), "5,00");
    EXPECT_EQ(FormatValue(1234.5f), "1234,50"); // no digit grouping
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatValue(5.0f), "5.00");
    QLocale::setDefault(saved);
    EXPECT_EQ(FormatValue(7.0f, QString()), "7.00"); // no separator given: a full stop
}

} // namespace
