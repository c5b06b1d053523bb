// The pan laws and distance models against hand-worked values, the four gains a scene gets from a
// law, the block mixer that applies them, and the names a command line uses.

#include "app/storedlayout.h"
#include "audio/mix/mixgains.h"
#include "audio/mix/panlaws.h"
#include "scene/scene.h"
#include "support/allocationcount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the path from a scene to mixed samples: a bearing becomes a pan position, a law turns
// that into a left and a right gain, a distance model scales them, and the block mixer applies the
// resulting four gains to interleaved stereo. Each stage is first tested alone against tables of
// worked values, then the stages are joined, so a failing row shows where the path breaks. Worked
// values are compared within this tolerance, looser where the expected decibels are rounded, while
// copied gains and binary-exact samples must match to the bit. The tests share only constants, so
// their order does not matter.
constexpr double kTolerance = 1e-12;

// cos and sin of 22.5 degrees, sqrt(2 + sqrt 2) / 2 and sqrt(2 - sqrt 2) / 2.
constexpr double kCos22 = 0.92387953251128674;
constexpr double kSin22 = 0.38268343236508977;
// Serves both as the sine of 45 degrees, for the diagonal bearings, and as the constant-power gain
// of a centred source.
constexpr double kHalfRoot2 = 0.70710678118654752;

// The position is minus the sine of the bearing, which runs from straight ahead towards the left:
// 30 degrees gives -0.5. Front and back therefore fold together, so 0 and 180 degrees both land in
// the centre, and 450 degrees must act as 90.
TEST(PanLaws, PositionFollowsTheBearing)
{
    struct Row {
        const char* name;
        double bearing;
        double position;
    };
    const Row rows[] = {
        {"ahead", 0.0, 0.0},
        {"left", 90.0, -1.0},
        {"behind", 180.0, 0.0},
        {"right", 270.0, 1.0},
        {"left ahead", 30.0, -0.5},
        {"right ahead", 330.0, 0.5},
        {"left behind", 135.0, -kHalfRoot2},
        {"right behind", 225.0, kHalfRoot2},
        {"a turn on", 450.0, -1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(PanPosition(row.bearing), row.position, kTolerance);
    }
}

TEST(PanLaws, EachLawGivesItsGains)
{
    struct Row {
        const char* name;
        Law law;
        double position;
        double left;
        double right;
    };
    // The compromise law at a quarter: sqrt(3/4 cos 22.5) and sqrt(1/4 sin 22.5).
    const double compromiseNear = std::sqrt(0.75 * kCos22);
    const double compromiseFar = std::sqrt(0.25 * kSin22);
    // Half-left and half-right rows mirror each other, which catches swapped outputs. The row at
    // position 3 needs the clamp to 1: without it the linear law would give -1 and 2.
    const Row rows[] = {
        {"constant-power centre", Law::ConstantPower, 0.0, kHalfRoot2, kHalfRoot2},
        {"constant-power hard left", Law::ConstantPower, -1.0, 1.0, 0.0},
        {"constant-power hard right", Law::ConstantPower, 1.0, 0.0, 1.0},
        {"constant-power half left", Law::ConstantPower, -0.5, kCos22, kSin22},
        {"constant-power half right", Law::ConstantPower, 0.5, kSin22, kCos22},
        {"compromise centre", Law::Compromise, 0.0, 0.59460355750136054, 0.59460355750136054},
        {"compromise hard left", Law::Compromise, -1.0, 1.0, 0.0},
        {"compromise hard right", Law::Compromise, 1.0, 0.0, 1.0},
        {"compromise half left", Law::Compromise, -0.5, compromiseNear, compromiseFar},
        {"compromise half right", Law::Compromise, 0.5, compromiseFar, compromiseNear},
        {"linear centre", Law::Linear, 0.0, 0.5, 0.5},
        {"linear hard left", Law::Linear, -1.0, 1.0, 0.0},
        {"linear hard right", Law::Linear, 1.0, 0.0, 1.0},
        {"linear half left", Law::Linear, -0.5, 0.75, 0.25},
        {"linear beyond hard right", Law::Linear, 3.0, 0.0, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<PanGains> gains = PanLawGains(row.law, row.position);
        ASSERT_TRUE(gains);
        EXPECT_NEAR(gains->left, row.left, kTolerance);
        EXPECT_NEAR(gains->right, row.right, kTolerance);
    }
    // These two laws are no function of a pan position, so a caller must be ready for an empty
    // result before reading any gain.
    EXPECT_FALSE(PanLawGains(Law::Exact, 0.0));
    EXPECT_FALSE(PanLawGains(Law::Binaural, 0.0));
}

TEST(PanLaws, CentreLossIsTheLawsName)
{
    struct Row {
        Law law;
        double db;
    };
    // 20 log10 of the centre's gain: -3.01, -4.52 and -6.02 dB.
    const Row rows[] = {{Law::ConstantPower, -3.0103}, {Law::Compromise, -4.5154}, {Law::Linear, -6.0206}};
    for (const Row& row : rows) {
        SCOPED_TRACE(LawName(row.law));
        // The left gain is enough, since both sides are equal at the centre. The looser tolerance
        // allows for expected values rounded to four decimals.
        EXPECT_NEAR(20.0 * std::log10(PanLawGains(row.law, 0.0)->left), row.db, 1e-4);
    }
}

// With reference r = 2 and excess e = distance - r, inverse is r / (r + rolloff * e), linear is 1
// - rolloff * e / (max - r), and exponential is (distance / r) to the power -rolloff. The distance
// is held between r and max first, so nothing gets louder than 1 close by, and distance 0 never
// reaches a division.
TEST(PanLaws, DistanceModelsAreClamped)
{
    struct Row {
        const char* name;
        DistanceModel model;
        double rolloff;
        double distance;
        double gain;
    };
    const double max = kLawMaxDistance;
    // At rolloff 1 inverse and exponential agree, both giving 0.2 at distance 10; only rolloff 2
    // tells them apart, 2 / 18 against 0.04. The linear row with rolloff 2 comes out negative
    // before its clamp to 0, which holds only while max is at most 38: 1 - 2 * 18 / (max - 2).
    const Row rows[] = {
        {"inverse, sprites together", DistanceModel::Inverse, 1.0, 0.0, 1.0},
        {"inverse, nearer than the reference", DistanceModel::Inverse, 1.0, 1.5, 1.0},
        {"inverse at the reference", DistanceModel::Inverse, 1.0, 2.0, 1.0},
        {"inverse between", DistanceModel::Inverse, 1.0, 10.0, 0.2},
        {"inverse at max", DistanceModel::Inverse, 1.0, max, 2.0 / max},
        {"inverse beyond max", DistanceModel::Inverse, 1.0, 100.0, 2.0 / max},
        {"inverse, rolloff 2", DistanceModel::Inverse, 2.0, 10.0, 2.0 / 18.0},
        {"linear at the reference", DistanceModel::Linear, 1.0, 2.0, 1.0},
        {"linear between", DistanceModel::Linear, 1.0, 10.0, 1.0 - 8.0 / (max - 2.0)},
        {"linear at max", DistanceModel::Linear, 1.0, max, 0.0},
        {"linear beyond max", DistanceModel::Linear, 1.0, 100.0, 0.0},
        {"linear, rolloff 2, past half way", DistanceModel::Linear, 2.0, 20.0, 0.0},
        {"exponential nearer than the reference", DistanceModel::Exponential, 1.0, 0.5, 1.0},
        {"exponential at the reference", DistanceModel::Exponential, 1.0, 2.0, 1.0},
        {"exponential between", DistanceModel::Exponential, 1.0, 10.0, 0.2},
        {"exponential at max", DistanceModel::Exponential, 1.0, max, 2.0 / max},
        {"exponential beyond max", DistanceModel::Exponential, 1.0, 100.0, 2.0 / max},
        {"exponential, rolloff 2", DistanceModel::Exponential, 2.0, 10.0, 0.04},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Only the rolloff is set, so the rows also pin the default reference of 2 and the default
        // maximum.
        DistanceSettings settings;
        settings.rolloff = row.rolloff;
        EXPECT_NEAR(DistanceGain(row.model, row.distance, settings), row.gain, kTolerance);
    }
}

// Ties the constant to the window's client area: a change of the form's size must change both, and
// it moves the distance rows above that lie at or near the maximum.
TEST(PanLaws, MaxDistanceIsTheFieldsDiagonal)
{
    EXPECT_NEAR(kLawMaxDistance, std::hypot(kClientArea.width(), kClientArea.height()) / 20.0, kTolerance);
}

// Each of the four gains is 0.5 * distance gain * pan gain, the half coming from averaging the two
// input channels. Hard left at distance 4 with the inverse model gives 0.5 * (2 / 4) * 1 = 0.25 to
// the left output from each channel, and nothing to the right.
TEST(PanLaws, SceneGainsAverageTheChannelsThenPan)
{
    struct Row {
        const char* name;
        Law law;
        DistanceModel model;
        SceneValues scene; // camRot, srcRot, distance, relAngle
        double left;       // what each channel gives the left output
        double right;      // ... the right output
        double balanceDb;
        double levelDb;
    };
    // A positive balance means the left is louder. With one side silent the ratio has no finite
    // logarithm, so the balance stops at plus or minus kGainsDbLimit.
    const Row rows[] = {
        // Each channel gives half of itself to either side, 3 dB down: for uncorrelated channels
        // 10 log10 (4 (0.5 sqrt(1/2))^2 / 2) = -6 dB. The orientations play no part.
        {"ahead, at the reference",
         Law::ConstantPower,
         DistanceModel::Inverse,
         {40.0f, 300.0f, 2.0f, 0.0f},
         0.5 * kHalfRoot2,
         0.5 * kHalfRoot2,
         0.0,
         -6.0206},
        {"hard left, twice the reference",
         Law::ConstantPower,
         DistanceModel::Inverse,
         {0.0f, 0.0f, 4.0f, 90.0f},
         0.25,
         0.0,
         kGainsDbLimit,
         -12.0412},
        {"hard right, linear law and model",
         Law::Linear,
         DistanceModel::Linear,
         {0.0f, 0.0f, 2.0f, 270.0f},
         0.0,
         0.5,
         -kGainsDbLimit,
         -6.0206},
        {"left ahead, compromise, exponential",
         Law::Compromise,
         DistanceModel::Exponential,
         {0.0f, 0.0f, 10.0f, 30.0f},
         0.1 * std::sqrt(0.75 * kCos22),
         0.1 * std::sqrt(0.25 * kSin22),
         10.0 * std::log10(0.75 * kCos22 / (0.25 * kSin22)),
         10.0 * std::log10(0.01 * (0.75 * kCos22 + 0.25 * kSin22))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<MixGains> gains = LawGains(row.law, row.model, row.scene);
        ASSERT_TRUE(gains);
        EXPECT_NEAR(gains->leftFromLeft, row.left, kTolerance);
        // Both inputs must reach an output equally, because the average has removed any difference
        // between them before the pan.
        EXPECT_NEAR(gains->leftFromRight, row.left, kTolerance);
        EXPECT_NEAR(gains->rightFromLeft, row.right, kTolerance);
        EXPECT_NEAR(gains->rightFromRight, row.right, kTolerance);
        EXPECT_NEAR(BalanceDb(*gains), row.balanceDb, 1e-4);
        EXPECT_NEAR(LevelDb(*gains), row.levelDb, 1e-4);
    }
}

// The exact mix takes its gains from DescribeMix, which is given no distance model, so the Linear
// passed here must have no effect. Equality is exact because the values are passed through, not
// recomputed another way. Binaural has no set of four plain gains to offer.
TEST(PanLaws, ExactMixGivesItsMeasuredGainsAndBinauralNone)
{
    const SceneValues scene{30.0f, 200.0f, 7.5f, 300.0f};
    const std::optional<MixGains> exact = LawGains(Law::Exact, DistanceModel::Linear, scene);
    ASSERT_TRUE(exact);
    const MixGains measured = DescribeMix(scene).gains;
    EXPECT_EQ(exact->leftFromLeft, measured.leftFromLeft);
    EXPECT_EQ(exact->leftFromRight, measured.leftFromRight);
    EXPECT_EQ(exact->rightFromLeft, measured.rightFromLeft);
    EXPECT_EQ(exact->rightFromRight, measured.rightFromRight);
    EXPECT_FALSE(LawGains(Law::Binaural, DistanceModel::Inverse, scene));
}

TEST(PanLaws, BlockMixerAppliesTheGains)
{
    // Gains and samples that are exact in binary, so that every output is exact too.
    const MixGains gains{0.5, -0.25, 0.125, 2.0};
    // The third frame (4, -8) gives left 0.5 * 4 + 0.25 * 8 = 4 and right 0.125 * 4 - 2 * 8 =
    // -15.5. Mixing is in place, so both inputs must be read before either output is written:
    // otherwise the first frame's right output would be 0.0625 instead of 0.125.
    std::vector<float> frames = {1.0f, 0.0f, 0.0f, 1.0f, 4.0f, -8.0f, 0.5f, 0.5f, 9.0f, 9.0f};
    MixLawFrames(gains, frames.data(), 4);
    const std::vector<float> expected = {0.5f,   0.125f, -0.25f,  2.0f, 4.0f,
                                         -15.5f, 0.125f, 1.0625f, 9.0f, 9.0f};
    EXPECT_EQ(frames, expected); // the frame after the count stays as it was
}

TEST(PanLaws, BlockMixerGivesTheLawsDescription)
{
    // One unit of each channel through the mixer gives back the four gains, to float precision.
    for (Law law : {Law::ConstantPower, Law::Compromise, Law::Linear}) {
        SCOPED_TRACE(LawName(law));
        // Bearing 200 lies off the centre and off both sides, so left and right gains differ and
        // neither is zero; a swap in the mixer would show.
        const MixGains gains = *LawGains(law, kDefaultDistanceModel, SceneValues{0.0f, 0.0f, 5.0f, 200.0f});
        float frames[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        MixLawFrames(gains, frames, 2);
        EXPECT_EQ(frames[0], static_cast<float>(gains.leftFromLeft));
        EXPECT_EQ(frames[1], static_cast<float>(gains.rightFromLeft));
        EXPECT_EQ(frames[2], static_cast<float>(gains.leftFromRight));
        EXPECT_EQ(frames[3], static_cast<float>(gains.rightFromRight));
    }
}

// Keeps the gain calculation and the mixer free of heap use, as code run for each audio block
// should be. Binaural is left out because its LawGains result is empty and must not be
// dereferenced.
TEST(PanLaws, GainsAndMixerAllocateNothing)
{
    if (!kAllocationsCounted)
        GTEST_SKIP() << "a sanitizer's build has its own allocator: counted in the plain build";
    std::vector<float> block(2 * 512, 0.25f);
    // Starts at a value no count can have, so the test cannot pass without the count being read.
    long calls = -1;
    {
        const CountingOnThisThread counting;
        for (Law law : {Law::Exact, Law::ConstantPower, Law::Compromise, Law::Linear}) {
            for (DistanceModel model : kDistanceModels) {
                const SceneValues scene{10.0f, 20.0f, 3.0f, 100.0f};
                MixLawFrames(*LawGains(law, model, scene), block.data(), block.size() / 2);
            }
        }
        // Read while the counter still lives, and checked only after its scope ends, so that
        // allocations by the test framework stay out of the figure. The block is likewise
        // allocated before counting begins.
        calls = counting.Calls();
    }
    EXPECT_EQ(calls, 0);
}

TEST(PanLaws, NamesRoundTrip)
{
    // Holds strings rather than pointers, so two laws with the same text would collapse into one
    // entry and fail the size check.
    std::set<std::string> lawNames;
    for (Law law : kLaws) {
        SCOPED_TRACE(LawName(law));
        EXPECT_EQ(ParseLaw(LawName(law)), law);
        lawNames.insert(LawName(law));
    }
    EXPECT_EQ(lawNames.size(), std::size(kLaws));
    std::set<std::string> modelNames;
    for (DistanceModel model : kDistanceModels) {
        SCOPED_TRACE(DistanceModelName(model));
        EXPECT_EQ(ParseDistanceModel(DistanceModelName(model)), model);
        modelNames.insert(DistanceModelName(model));
    }
    EXPECT_EQ(modelNames.size(), std::size(kDistanceModels));

    // Pins the order and the newline after each name, the last included; adding a law or model
    // means extending these texts.
    EXPECT_EQ(LawList(), "exact\nbinaural\nconstant-power\ncompromise-4.5db\nlinear-6db\n");
    EXPECT_EQ(DistanceModelList(), "inverse\nlinear\nexponential\n");
    // Parsing is exact: case counts, a trailing space is not trimmed, and a distance model's name
    // such as "linear" is not taken for the law "linear-6db". The reverse mix-up is checked below.
    for (const char* unknown : {"", "Exact", "constant-power ", "linear", "inverse-clamped"})
        EXPECT_FALSE(ParseLaw(unknown)) << '"' << unknown << '"';
    EXPECT_FALSE(ParseDistanceModel("linear-6db"));
    EXPECT_FALSE(ParseDistanceModel("Inverse"));
}

} // namespace
