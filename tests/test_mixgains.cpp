// The four gains of a scene against the mix itself, and the field map against the scene measured
// pixel by pixel.

#include "app/gainsreport.h"
#include "audio/mix/fieldmap.h"
#include "audio/mix/mixgains.h"
#include "audio/mix/spatialdsp.h"
#include "render/fieldpainter.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// One unit of the left channel, then of the right, through the DSP callback.
MixGains ImpulsesThroughSpatialDsp(const SceneValues& values)
{
    Scene scene;
    StoreScene(scene, values);
    StereoFrame frames[2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
    SpatialDSP(0, 0, frames, sizeof frames, &scene);
    return MixGains{frames[0].left, frames[1].left, frames[0].right, frames[1].right};
}

TEST(MixGains, AreWhatTheMixDoesToUnitImpulsesInEveryBranch)
{
    struct Case {
        const char* name;
        SceneValues scene; // camRot, srcRot, distance, relAngle
        // The branches the stages take.
        bool useDistance;
        bool widens; // width above 1
        bool rightward;
        bool folded; // the orientations differ by more than 180
    };
    const Case cases[] = {
        {"sprites on each other", {0.0f, 0.0f, 0.0f, 0.0f}, false, false, false, false},
        {"below the floor", {30.0f, 10.0f, 0.4f, 45.0f}, true, true, false, false},
        {"near: the image widens", {90.0f, 0.0f, 2.5f, 100.0f}, true, true, false, false},
        {"far: it narrows", {0.0f, 180.0f, 9.75f, 200.0f}, true, false, true, false},
        {"width exactly 1, folded", {10.0f, 20.0f, 4.0f, 180.0f}, true, false, true, true},
        {"bearing just below 180, folded", {300.0f, 10.0f, 6.0f, 179.9f}, true, false, false, true},
        {"bearing 270, folded", {200.0f, 0.0f, 3.0f, 270.0f}, true, true, true, true},
        {"bearing 90, listener faces the speakers", {180.0f, 0.0f, 20.0f, 90.0f}, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SceneMixFigures figures = DescribeMix(c.scene);
        EXPECT_EQ(figures.stages.useDistance, c.useDistance);
        if (c.useDistance) {
            EXPECT_EQ(figures.stages.width > 1.0f, c.widens);
        }
        EXPECT_EQ(figures.stages.rightward, c.rightward);
        float difference = c.scene.camRot - c.scene.srcRot; // whole degrees: exact
        if (difference < 0.0f)
            difference += 360.0f;
        EXPECT_EQ(difference > 180.0f, c.folded);
        EXPECT_EQ(figures.stages.orientationDifference, c.folded ? 360.0f - difference : difference);

        const MixGains heard = ImpulsesThroughSpatialDsp(c.scene);
        EXPECT_EQ(heard.leftFromLeft, figures.gains.leftFromLeft);
        EXPECT_EQ(heard.leftFromRight, figures.gains.leftFromRight);
        EXPECT_EQ(heard.rightFromLeft, figures.gains.rightFromLeft);
        EXPECT_EQ(heard.rightFromRight, figures.gains.rightFromRight);
        EXPECT_EQ(std::memcmp(&heard, &figures.gains, sizeof heard), 0) << "the signs of zeros too";

        // The figures from the gains, as they are defined.
        const double left =
            heard.leftFromLeft * heard.leftFromLeft + heard.leftFromRight * heard.leftFromRight;
        const double right =
            heard.rightFromLeft * heard.rightFromLeft + heard.rightFromRight * heard.rightFromRight;
        const auto limited = [](double db) { return std::clamp(db, -kGainsDbLimit, kGainsDbLimit); };
        EXPECT_DOUBLE_EQ(figures.balanceDb, limited(10.0 * std::log10(left / right)));
        EXPECT_DOUBLE_EQ(figures.levelDb, limited(10.0 * std::log10((left + right) / 2.0)));
    }
}

TEST(MixGains, SilentSidesAreHeldAtTheLimit)
{
    const MixGains leftOnly{1.0, 0.5, 0.0, 0.0};
    EXPECT_EQ(BalanceDb(leftOnly), kGainsDbLimit);
    EXPECT_EQ(BalanceDb(MixGains{0.0, 0.0, 0.0, 1e-30}), -kGainsDbLimit);
    EXPECT_EQ(BalanceDb(MixGains{}), 0.0);
    EXPECT_EQ(LevelDb(MixGains{}), -kGainsDbLimit);
}

TEST(FieldMap, TheFastBearingKeepsItsErrorBound)
{
    // Every pair of whole numbers that a field of up to 512 by 512 pixels gives.
    double worst = 0.0;
    for (int a = -511; a <= 511; ++a) {
        for (int b = -511; b <= 511; ++b) {
            if (a == 0 && b == 0)
                continue;
            const long double exact = std::atan2(static_cast<long double>(a), static_cast<long double>(b));
            worst = std::max(worst, static_cast<double>(std::fabs(FieldAtan2(a, b) - exact)));
        }
    }
    EXPECT_LE(worst, kFieldBearingError);
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worst_error", text);
    EXPECT_GT(worst, 0.0) << "the fast way is not extended precision";
}

TEST(FieldMap, EveryPixelIsTheSceneMeasuredThere)
{
    struct Case {
        const char* name;
        QSize size;
        FieldScene scene;
        unsigned threads;
    };
    const Case cases[] = {
        {"the stored layout", {411, 304}, {{208, 150}, 0.0f, 0.0f}, 0},
        {"the speakers a pixel further", {411, 304}, {{209, 150}, 0.0f, 0.0f}, 0},
        {"and far off", {411, 304}, {{20, 290}, 0.0f, 0.0f}, 0},
        {"speakers in a corner, turned", {411, 304}, {{0, 303}, 250.5f, 33.25f}, 3},
        {"the other corner, the listener turned back", {411, 304}, {{410, 0}, 250.5f, 0.0f}, 3},
        {"the stored layout again", {411, 304}, {{208, 150}, 0.0f, 0.0f}, 0},
        {"speakers off the field", {411, 304}, {{500, -20}, 10.0f, 20.0f}, 0},
        {"listener's angle not folded into a turn", {120, 90}, {{60, 10}, -45.0f, 1000.5f}, 1},
        {"a negative angle, more threads than rows", {50, 2}, {{25, 1}, 0.0f, -90.0f}, 4},
    };
    // One mapper through all of them, from one field's scenes to the next: points kept for other
    // angles or other places of the speakers must not leak into a map.
    FieldMapper mapper(QSize(411, 304), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldMap map =
            c.size == QSize(411, 304) ? mapper.Map(c.scene) : MakeFieldMap(c.size, c.scene, c.threads);
        ASSERT_EQ(map.size, c.size);
        int differing = 0;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                const SceneMixFigures exact = DescribeMix(SceneWithListenerAt(c.scene, QPoint(x, y)));
                const FieldPoint point = map.At(x, y);
                if (std::memcmp(&point.balanceDb, &exact.balanceDb, sizeof(double)) != 0
                    || std::memcmp(&point.levelDb, &exact.levelDb, sizeof(double)) != 0) {
                    if (++differing <= 5)
                        ADD_FAILURE()
                            << "at " << x << "," << y << ": " << point.balanceDb << " " << point.levelDb
                            << " against " << exact.balanceDb << " " << exact.levelDb;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(FieldMap, QuickFiguresAreWithinTheirBoundOrSayNothing)
{
    struct Case {
        const char* name;
        MixGains gains;
        bool balanceSaid;
        bool levelSaid;
    };
    const Case cases[] = {
        {"the music unchanged", {1.0, 0.0, 0.0, 1.0}, true, true},
        {"unequal and crossed", {0.5, 0.25, 0.125, 1.0}, true, true},
        {"the right side silent", {1.0, 0.5, 0.0, 0.0}, false, true},
        {"everything silent", {0.0, 0.0, 0.0, 0.0}, false, false},
        {"far below the limits", {1e-30, 0.0, 0.0, 1e-10}, true, true},
        {"past the level's limit", {1e30, 0.0, 0.0, 1e30}, true, true},
        // Powers of 1e-320: their ratio is a normal double, their level is not.
        {"powers below a double's normal range", {1e-160, 0.0, 0.0, 1e-160}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double balance = 0.0;
        double level = 0.0;
        RoughBalanceAndLevel(&c.gains, 1, &balance, &level);
        EXPECT_EQ(!std::isnan(balance), c.balanceSaid) << balance;
        EXPECT_EQ(!std::isnan(level), c.levelSaid) << level;
        if (c.balanceSaid) {
            EXPECT_NEAR(balance, BalanceDb(c.gains), kRoughDbError);
        }
        if (c.levelSaid) {
            EXPECT_NEAR(level, LevelDb(c.gains), kRoughDbError);
        }
    }

    // Gains as the mix gives them, over every scale: the worst error against the exact figures.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-12.0, 3.0);
    std::vector<MixGains> gains(100000);
    for (MixGains& g : gains) {
        g = {std::pow(10.0, exponent(random)), std::pow(10.0, exponent(random)),
             std::pow(10.0, exponent(random)), std::pow(10.0, exponent(random))};
    }
    std::vector<double> balance(gains.size());
    std::vector<double> level(gains.size());
    RoughBalanceAndLevel(gains.data(), gains.size(), balance.data(), level.data());
    double worst = 0.0;
    for (std::size_t i = 0; i < gains.size(); ++i)
        worst = std::max(
            {worst, std::fabs(balance[i] - BalanceDb(gains[i])), std::fabs(level[i] - LevelDb(gains[i]))});
    EXPECT_LE(worst, kRoughDbError / 100.0) << "the bound is far from what the quick way does";
}

// The picture's colours come mostly from the quick figures: each must be the colour of the exact
// ones, on maps whose many points lie near a step of either scale.
TEST(FieldMap, EveryColourIsThatOfTheExactFigures)
{
    const FieldScene scenes[] = {
        {{208, 150}, 0.0f, 0.0f},
        {{0, 303}, 250.5f, 33.25f},
        {{300, 40}, 90.0f, 180.0f},
    };
    FieldMapper mapper(QSize(411, 304), 2);
    for (const FieldScene& scene : scenes) {
        SCOPED_TRACE(testing::Message() << "speakers at " << scene.speakers.x() << "," << scene.speakers.y());
        const FieldMap& map = mapper.Map(scene);
        std::vector<QRgb> line(static_cast<std::size_t>(map.size.width()));
        int differing = 0;
        for (int y = 0; y < map.size.height(); ++y) {
            PaintFieldRow(map, y, line.data());
            for (int x = 0; x < map.size.width(); ++x) {
                const FieldPoint exact = map.At(x, y);
                if (line[static_cast<std::size_t>(x)] != FieldColour(exact.balanceDb, exact.levelDb)
                    && ++differing <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": balance " << exact.balanceDb << ", level "
                                  << exact.levelDb;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
