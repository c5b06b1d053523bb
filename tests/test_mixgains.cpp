// The four gains of a scene against the mix itself, and the field map against the scene measured
// pixel by pixel.

#include "audio/mix/fieldmap.h"
#include "audio/mix/mixgains.h"
#include "audio/mix/spatialdsp.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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
                const FieldPoint& point = map.At(x, y);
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

} // namespace
