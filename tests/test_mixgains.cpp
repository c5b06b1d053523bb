// The four gains of a scene against the mix itself, and the field map against the scene measured
// pixel by pixel.

#include "app/fieldcolours.h"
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

// The colours straight from the gains, at and around every step of both scales, and where a side
// or everything is silent: each must be the colour of the exact figures.
TEST(FieldMap, ColoursAtTheStepsAreThoseOfTheExactFigures)
{
    const auto exact = [](const MixGains& g) { return FieldColour(BalanceDb(g), LevelDb(g)); };
    const auto expectColoursOf = [&](const std::vector<MixGains>& gains) {
        std::vector<QRgb> colours(gains.size());
        FieldColours(gains.data(), gains.size(), colours.data());
        int differing = 0;
        for (std::size_t i = 0; i < gains.size(); ++i) {
            if (colours[i] != exact(gains[i]) && ++differing <= 5)
                ADD_FAILURE() << "gains " << gains[i].leftFromLeft << " " << gains[i].leftFromRight << " "
                              << gains[i].rightFromLeft << " " << gains[i].rightFromRight;
        }
        EXPECT_EQ(differing, 0);
    };

    const std::vector<MixGains> edges = {
        {1.0, 0.0, 0.0, 1.0},       {1.0, 0.5, 0.0, 0.0},   {0.0, 0.0, 0.0, 0.0},     {0.0, 0.0, 1.0, 0.5},
        {1e-160, 0.0, 0.0, 1e-160}, {1e30, 0.0, 0.0, 1e30}, {1e-30, 0.0, 0.0, 1e-10}, {0.5, 0.25, 0.125, 1.0},
    };
    {
        SCOPED_TRACE("silent sides and powers beyond a double's normal range");
        expectColoursOf(edges);
    }

    // Where each step of a scale begins, in dB: the least figure of that step, to a part in 2^-40.
    const auto stepStarts = [](int (*stepOf)(double)) {
        std::vector<double> starts;
        for (int step = 1; step < kFieldSteps; ++step) {
            double low = -kGainsDbLimit;
            double high = kGainsDbLimit;
            for (int i = 0; i < 80; ++i)
                (stepOf((low + high) / 2.0) >= step ? high : low) = (low + high) / 2.0;
            starts.push_back(high);
        }
        return starts;
    };
    // Gains whose figure lies a few units in the last place to either side of each start.
    const auto around = [](double gain, auto gainsOf) {
        std::vector<MixGains> gains;
        for (int ulps = -40; ulps <= 40; ++ulps) {
            double g = gain;
            for (int i = 0; i < std::abs(ulps); ++i)
                g = std::nextafter(g, ulps < 0 ? 0.0 : 2.0 * gain);
            gains.push_back(gainsOf(g));
        }
        return gains;
    };
    std::vector<MixGains> balances;
    for (const double db : stepStarts(FieldBalanceStep)) {
        // Left power g^2 against 1 on the right.
        const std::vector<MixGains> some = around(std::sqrt(std::pow(10.0, db / 10.0)), [](double g) {
            return MixGains{g, 0.0, 0.0, 1.0};
        });
        balances.insert(balances.end(), some.begin(), some.end());
    }
    {
        SCOPED_TRACE("balance");
        expectColoursOf(balances);
    }
    std::vector<MixGains> levels;
    for (const double db : stepStarts(FieldLevelStep)) {
        // Power g^2 (1 + 0.81) over 2, with a balance that lies well inside a step.
        const std::vector<MixGains> some =
            around(std::sqrt(2.0 * std::pow(10.0, db / 10.0) / 1.81), [](double g) {
                return MixGains{g, 0.0, 0.0, 0.9 * g};
            });
        levels.insert(levels.end(), some.begin(), some.end());
    }
    {
        SCOPED_TRACE("level");
        expectColoursOf(levels);
    }
}

// Each colour of the picture must be the colour of the exact figures, on maps whose many points
// lie near a step of either scale.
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
