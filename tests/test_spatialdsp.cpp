#include "audio/mix/spatialdsp.h"
#include "audio/mix/spatialdsp_block.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"
#include "support/framebyframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

StereoFrame MixOneFrame(StereoFrame frame, const SceneValues& values)
{
    Scene scene;
    StoreScene(scene, values);
    SpatialDSP(0, 0, &frame, sizeof frame, &scene);
    return frame;
}

// Distance in units in the last place; +0 and -0 count as equal.
std::int64_t UlpDistance(float a, float b)
{
    const auto ordered = [](float x) -> std::int64_t {
        const auto bits = std::bit_cast<std::int32_t>(x);
        return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}

std::uint64_t Bits(StereoFrame frame)
{
    return std::bit_cast<std::uint64_t>(frame);
}

// Hex floats show the last bit that the rounding is about.
std::string Show(StereoFrame frame)
{
    char text[80];
    std::snprintf(text, sizeof text, "(%a, %a)", static_cast<double>(frame.left),
                  static_cast<double>(frame.right));
    return text;
}

void ExpectFrameNear(StereoFrame actual, StereoFrame expected, int ulps, const std::string& what)
{
    EXPECT_LE(UlpDistance(actual.left, expected.left), ulps)
        << what << ": got " << Show(actual) << ", want " << Show(expected);
    EXPECT_LE(UlpDistance(actual.right, expected.right), ulps)
        << what << ": got " << Show(actual) << ", want " << Show(expected);
}

struct MixCase {
    const char* Name;
    StereoFrame In;
    SceneValues Values;
    StereoFrame Out; // fractions are written as float divisions: each is the nearest float
    int Ulps;
};

// Scene values are {CamRot, SrcRot, Distance, RelAngle}. The orientation difference is
// CamRot - SrcRot; the worked examples give it with SrcRot 0.
const MixCase kMixCases[] = {
    // The left channel alone, (1, 0), through every stage.
    {"difference 180 passes at half level", {1, 0}, {180, 0, 0, 0}, {0.5f, 0}, 0},
    {"difference 0 exchanges at half level", {1, 0}, {0, 0, 0, 0}, {0, 0.5f}, 0},
    {"difference 90 gives (L+R)/4 on both", {1, 0}, {90, 0, 0, 0}, {0.25f, 0.25f}, 0},
    {"180, bearing 90", {1, 0}, {180, 0, 0, 90}, {0.5f, 0}, 0},
    {"180, bearing 270", {1, 0}, {180, 0, 0, 270}, {0, 0.5f}, 0},
    {"0, bearing 90", {1, 0}, {0, 0, 0, 90}, {0.5f, 0}, 0},
    {"0, bearing 270", {1, 0}, {0, 0, 0, 270}, {0, 0.5f}, 0},
    {"180, distance 4 halves", {1, 0}, {180, 0, 4, 0}, {0.25f, 0}, 0},
    {"0, distance 4 halves", {1, 0}, {0, 0, 4, 0}, {0, 0.25f}, 0},
    {"180, distance 4, bearing 90", {1, 0}, {180, 0, 4, 90}, {0.25f, 0}, 0},
    {"0, distance 4, bearing 270", {1, 0}, {0, 0, 4, 270}, {0, 0.25f}, 0},
    {"180, distance 2 widens", {1, 0}, {180, 0, 2, 0}, {0.5f, -1.0f / 6.0f}, 0},
    {"0, distance 2 widens", {1, 0}, {0, 0, 2, 0}, {-1.0f / 6.0f, 0.5f}, 0},
    {"180, distance 8 narrows", {1, 0}, {180, 0, 8, 0}, {3.0f / 32.0f, 1.0f / 32.0f}, 0},
    {"180, distance 1 is raised to 1.5", {1, 0}, {180, 0, 1, 0}, {2.0f / 3.0f, -10.0f / 33.0f}, 0},

    // Step by step: 30 - 270 wraps to 120, t = 2/3 gives (0.2, 0.1); width 2 gives (1/6, 1/30);
    // the level divisor is 1; bearing 45 moves half the right sample.
    {"stage by stage", {0.6f, 0}, {30, 270, 2, 45}, {11.0f / 60.0f, 1.0f / 60.0f}, 1},

    // -90 wraps to 270, which folds to 90.
    {"difference -90 wraps and folds", {1, 0}, {0, 90, 0, 0}, {0.25f, 0.25f}, 0},
    // 180 takes the branch for 180 and above, with t = 1: nothing moves.
    {"bearing exactly 180 moves nothing", {0.25f, 1}, {180, 0, 0, 180}, {0.125f, 0.5f}, 0},
    // Stage 1 gives (0.5, 0.5), then the whole right sample joins the left.
    {"(1, 1) at bearing 90", {1, 1}, {0, 0, 0, 90}, {1, 0}, 0},
    // Exactly (29/756, 25/756) and (101/1449, 25/1449). These are the bits that the stored steps
    // round to, worked out with a separate step-by-step model. Getting the rounding wrong, such as
    // computing a stage in float, keeping mid and side in double or multiplying by a float
    // 2 / distance in place of the division, changes a last bit in at least one of them.
    {"rounding, distance 3", {0.75f, -0.5f}, {120, 0, 3, 300}, {0x1.3a3e50p-5f, 0x1.0ee644p-5f}, 0},
    {"rounding, distance 1.75", {0.75f, -0.5f}, {120, 0, 1.75f, 300}, {0x1.1d8128p-4f, 0x1.1aad88p-6f}, 0},
};

TEST(SpatialDsp, MixesTheWorkedExamples)
{
    for (const MixCase& c : kMixCases)
        ExpectFrameNear(MixOneFrame(c.In, c.Values), c.Out, c.Ulps, c.Name);
}

// The stage-by-stage example once more, one stage at a time.
TEST(SpatialDsp, StagesOfTheWorkedExample)
{
    const float orientation = NormalizeAngle(30.0f - 270.0f);
    EXPECT_EQ(orientation, 120.0f);

    StereoFrame frame{0.6f, 0.0f};
    MixOrientation(frame, frame, orientation);
    ExpectFrameNear(frame, {0.2f, 0.1f}, 1, "orientation stage");

    MixDistance(frame, frame, 2.0f);
    ExpectFrameNear(frame, {1.0f / 6.0f, 1.0f / 30.0f}, 1, "distance stage");

    MixBearing(frame, frame, 45.0f);
    ExpectFrameNear(frame, {11.0f / 60.0f, 1.0f / 60.0f}, 1, "bearing stage");
}

// Input and output may also be separate frames: each stage reads its input, not its output.
TEST(SpatialDsp, StagesWriteOnlyTheirOutput)
{
    const StereoFrame in{1.0f, 0.0f};
    StereoFrame out{};
    MixOrientation(in, out, 90.0f);
    ExpectFrameNear(out, {0.25f, 0.25f}, 0, "orientation");
    MixDistance(in, out, 2.0f);
    ExpectFrameNear(out, {1.0f, -1.0f / 3.0f}, 0, "distance");
    MixBearing(in, out, 270.0f);
    ExpectFrameNear(out, {0.0f, 1.0f}, 0, "bearing");
}

constexpr SceneValues kBusyScene{30, 270, 2, 45}; // changes every frame it touches
constexpr unsigned char kCanary = 0xA5;

// One frame of (1, 0) followed by eight canary bytes.
std::array<unsigned char, 16> FrameAndCanary()
{
    std::array<unsigned char, 16> bytes;
    bytes.fill(kCanary);
    const StereoFrame frame{1.0f, 0.0f};
    std::memcpy(bytes.data(), &frame, sizeof frame);
    return bytes;
}

TEST(SpatialDsp, LengthBelowOneFrameChangesNoByte)
{
    for (std::uint32_t length = 0; length < 8; ++length) {
        Scene scene;
        StoreScene(scene, kBusyScene);
        auto bytes = FrameAndCanary();
        const auto before = bytes;
        SpatialDSP(0, 0, bytes.data(), length, &scene);
        EXPECT_EQ(bytes, before) << "length " << length;
    }
}

TEST(SpatialDsp, ProcessesWholeFramesAndLeavesTheTrailingBytes)
{
    const StereoFrame expected = MixOneFrame({1.0f, 0.0f}, kBusyScene);
    ASSERT_NE(Bits(expected), Bits({1.0f, 0.0f})) << "the scene must change the frame";

    for (std::uint32_t length = 8; length < 16; ++length) { // 12 among them
        Scene scene;
        StoreScene(scene, kBusyScene);
        auto bytes = FrameAndCanary();
        SpatialDSP(0, 0, bytes.data(), length, &scene);

        StereoFrame first;
        std::memcpy(&first, bytes.data(), sizeof first);
        ExpectFrameNear(first, expected, 0, "first frame, length " + std::to_string(length));
        for (std::size_t i = 8; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], kCanary) << "byte " << i << ", length " << length;
    }
}

// Every frame of a block is mixed alike, with the same copies of the scene values; the floor of
// the distance, once reached, holds for the rest of the block.
TEST(SpatialDsp, MixesEveryFrameOfABlockAlike)
{
    const SceneValues values{200, 35.5f, 1.0f, 300};
    const std::vector<StereoFrame> frames{{1, 0}, {0, 1}, {0.3f, -0.7f}, {-1, 0.25f}, {0, 0}};

    std::vector<StereoFrame> block = frames;
    Scene scene;
    StoreScene(scene, values);
    SpatialDSP(0, 0, block.data(), static_cast<std::uint32_t>(block.size() * sizeof(StereoFrame)), &scene);

    for (std::size_t i = 0; i < frames.size(); ++i)
        ExpectFrameNear(block[i], MixOneFrame(frames[i], values), 0, "frame " + std::to_string(i));
}

// Coinciding sprites skip the distance stage and the level step; anything closer than 1.5 mixes
// as 1.5, while the scene keeps the true distance.
TEST(SpatialDsp, DistanceZeroSkipsAndShortDistancesMixAsTheFloor)
{
    for (const float distance : {0.0f, -0.0f}) {
        Scene scene;
        StoreScene(scene, {180, 0, distance, 0});
        StereoFrame frame{1.0f, 0.0f};
        SpatialDSP(0, 0, &frame, sizeof frame, &scene);
        ExpectFrameNear(frame, {0.5f, 0.0f}, 0, "distance " + ::testing::PrintToString(distance));
    }

    const StereoFrame atFloor{2.0f / 3.0f, -10.0f / 33.0f};
    for (const float distance : {1e-30f, 0.5f, 1.0f, 1.4999999f, 1.5f}) {
        Scene scene;
        StoreScene(scene, {180, 0, distance, 0});
        StereoFrame frame{1.0f, 0.0f};
        SpatialDSP(0, 0, &frame, sizeof frame, &scene);
        ExpectFrameNear(frame, atFloor, 0, "distance " + ::testing::PrintToString(distance));
        EXPECT_EQ(Load(scene.Distance), distance);
    }

    // Just beyond the floor the mix follows the distance again.
    const StereoFrame beyond = MixOneFrame({1.0f, 0.0f}, {180, 0, 1.5000001f, 0});
    EXPECT_NE(Bits(beyond), Bits(atFloor));
}

// Each of the frame loops (and SpatialDSP with the one it picks) against the plain frame-by-frame
// loop over the three stage functions, bit for bit, on blocks of pseudo-random samples.

// splitmix64: the same numbers from every compiler and library.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : state_(seed)
    {
    }

    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

    // Mostly full-scale music; now and then a value at an edge of the float range, or any float
    // at all, so that rounding, overflow and subnormal numbers get their turn.
    float Sample()
    {
        static constexpr float kEdges[] = {0.0f,
                                           -0.0f,
                                           1.0f,
                                           -1.0f,
                                           0.5f,
                                           std::numeric_limits<float>::min(),
                                           -std::numeric_limits<float>::min(),
                                           std::numeric_limits<float>::denorm_min(),
                                           -1e-40f,
                                           1e-30f,
                                           3e38f,
                                           -std::numeric_limits<float>::max(),
                                           std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity()};
        const std::uint64_t r = Next();
        switch (r % 16) {
        case 0:
            return kEdges[(r >> 8) % std::size(kEdges)];
        case 1: {
            const auto bits = static_cast<std::uint32_t>(r >> 32);
            const float any = std::bit_cast<float>(bits);
            return std::isnan(any) ? 0.25f : any;
        }
        default: // [-1, 1) in steps of 2^-23
            return static_cast<float>(static_cast<double>(r >> 40) * 0x1p-23 - 1.0);
        }
    }

private:
    std::uint64_t state_;
};

struct RandomBlock {
    const char* Name;
    SceneValues Values;
    std::uint32_t Frames;
    std::uint32_t TrailingBytes; // after the last whole frame, in the length
    std::size_t Offset;          // of the block from an 8-byte boundary
};

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Scene values are {CamRot, SrcRot, Distance, RelAngle}. The distance decides the branches of the
// distance stage: 0 or less skips it, below 1.5 mixes as 1.5, below 4 widens (width > 1), from 4
// on narrows. Orientation differences and bearings fall on either side of 180 and on the edges.
const RandomBlock kRandomBlocks[] = {
    {"the benchmarks' scene", {30, 270, 3.2f, 45}, 256, 0, 0},
    {"distance 0, bearing below 180", {100, 20, 0, 60}, 17, 3, 1},
    {"distance -0, orientation above 180", {200, 10, -0.0f, 200}, 9, 7, 3},
    {"negative distance", {300, 60, -2, 250}, 33, 1, 2},
    {"below the floor, orientation above 180", {350, 0, 0.7f, 300}, 33, 4, 2},
    {"tiny distance", {12, 250, 1e-30f, 10}, 15, 0, 4},
    {"at the floor", {180, 0, 1.5f, 180}, 7, 5, 5},
    {"just beyond the floor", {10, 350, 1.5000001f, 90}, 31, 2, 6},
    {"just below width 1", {270, 90, 4.0000005f, 359.99f}, 64, 0, 7},
    {"width exactly 1", {0, 0, 4, 270}, 63, 6, 1},
    {"just above width 1", {270, 90, 3.9999998f, 0}, 65, 0, 3},
    {"far", {123.4f, 321.9f, 57.25f, 179.99998f}, 255, 3, 6},
    {"very far", {45, 45, 1e30f, 180.00002f}, 100, 0, 5},
    {"infinitely far", {60, 0, kInfinity, 10}, 11, 1, 0},
    {"orientation difference 180", {180, 0, 2, 135}, 18, 0, 4},
    {"orientation just above 180", {180.00002f, 0, 2.5f, 225}, 19, 2, 1},
    {"orientation wraps below 0", {0, 90, 2.5f, 90}, 23, 0, 2},
    {"bearing 270", {359.5f, 0.5f, 6, 270}, 29, 7, 7},
    {"one frame", {75, 300, 2, 300}, 1, 3, 3},
    {"no whole frame", {75, 300, 2, 300}, 0, 5, 1},
    {"empty", {75, 300, 2, 300}, 0, 0, 0},
    {"a scene value NaN", {std::numeric_limits<float>::quiet_NaN(), 0, 2, 45}, 21, 0, 2},
    {"a long block", {222, 111, 2.2f, 333}, 65541, 1, 5},
};

constexpr std::size_t kGuardBytes = 16;
constexpr unsigned char kGuard = 0x5A;

// Samples are equal when their bits are, or when both are NaN: which NaN comes out of an operation
// on a NaN depends on the order in which the compiler passes the operands.
bool SameSample(float a, float b)
{
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b)
           || (std::isnan(a) && std::isnan(b));
}

// Mixes one block of the table with `mix` (which gets the scene, the buffer and the length) and
// compares it with the frame-by-frame loop: every whole frame, the trailing bytes and the bytes
// around the block.
template <class MixFn> void CheckRandomBlock(const RandomBlock& c, std::uint64_t seed, MixFn mix)
{
    SCOPED_TRACE(c.Name);
    Random random(seed);
    std::vector<StereoFrame> expected(c.Frames);
    for (StereoFrame& frame : expected)
        frame = {random.Sample(), random.Sample()};
    const std::vector<StereoFrame> music = expected;
    MixFrameByFrame(expected.data(), expected.size(), c.Values);

    // An 8-byte aligned buffer, with the block Offset bytes in and guards on both sides.
    const std::size_t blockBytes = c.Frames * sizeof(StereoFrame) + c.TrailingBytes;
    std::vector<std::uint64_t> storage((kGuardBytes + c.Offset + blockBytes + kGuardBytes + 7) / 8);
    auto* bytes = reinterpret_cast<unsigned char*>(storage.data());
    std::memset(bytes, kGuard, storage.size() * 8);
    unsigned char* block = bytes + kGuardBytes + c.Offset;
    std::copy_n(reinterpret_cast<const unsigned char*>(music.data()), c.Frames * sizeof(StereoFrame), block);

    Scene scene;
    StoreScene(scene, c.Values);
    mix(scene, block, static_cast<std::uint32_t>(blockBytes));

    int mismatches = 0;
    for (std::size_t i = 0; i < c.Frames; ++i) {
        StereoFrame actual;
        std::memcpy(&actual, block + i * sizeof(StereoFrame), sizeof actual);
        if (SameSample(actual.left, expected[i].left) && SameSample(actual.right, expected[i].right))
            continue;
        if (++mismatches <= 3)
            ADD_FAILURE() << "frame " << i << " of " << c.Frames << ": " << Show(music[i]) << " became "
                          << Show(actual) << ", want " << Show(expected[i]);
    }
    EXPECT_EQ(mismatches, 0) << "frames that differ";

    for (std::size_t i = 0; i < storage.size() * 8; ++i) {
        const bool inFrames = bytes + i >= block && bytes + i < block + c.Frames * sizeof(StereoFrame);
        if (!inFrames) {
            ASSERT_EQ(bytes[i], kGuard) << "byte " << i << " outside the whole frames changed";
        }
    }
}

class SpatialDspPath : public ::testing::TestWithParam<MixPath> { };

TEST_P(SpatialDspPath, MatchesTheFrameByFrameLoopBitForBit)
{
    const MixPath path = GetParam();
    if (!MixPathRuns(path))
        GTEST_SKIP() << MixPathName(path) << " does not run here";
    std::uint64_t seed = 1;
    for (const RandomBlock& c : kRandomBlocks)
        CheckRandomBlock(c, seed++, [path](const Scene& scene, unsigned char* block, std::uint32_t length) {
            MixSceneBlock(scene, block, length, path);
        });
}

// With an orientation difference of 1, 1 - t has more bits than a float and the product with the
// crossing sample is rounded on its own before the sum. A multiply-add that fuses it with the sum
// (which the compiler may form unless told not to) changes the last bit of the samples marked.
// Worked out with a separate step-by-step model. The block is long enough for the widest vectors
// and odd, so that every path mixes these frames in its vectors and in its tail.
TEST_P(SpatialDspPath, RoundsTheCrossingProductOnItsOwn)
{
    const MixPath path = GetParam();
    if (!MixPathRuns(path))
        GTEST_SKIP() << MixPathName(path) << " does not run here";
    const StereoFrame in[2] = {{0x1.ea433cp-21f, 0x1.9430b2p-1f}, {0x1.9430b2p-1f, 0x1.ea433cp-21f}};
    const StereoFrame out[2] = {{0x1.91f1dap-2f /* fused: ...d8p-2 */, 0x1.1f7bd2p-9f},
                                {0x1.1f7bd2p-9f, 0x1.91f1dap-2f /* fused: ...d8p-2 */}};
    Scene scene;
    StoreScene(scene, {1, 0, 0, 0});
    std::vector<StereoFrame> block(17);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = in[i % 2];
    MixSceneBlock(scene, block.data(), static_cast<std::uint32_t>(block.size() * sizeof(StereoFrame)), path);
    for (std::size_t i = 0; i < block.size(); ++i)
        EXPECT_EQ(Bits(block[i]), Bits(out[i % 2]))
            << "frame " << i << ": got " << Show(block[i]) << ", want " << Show(out[i % 2]);
}

INSTANTIATE_TEST_SUITE_P(, SpatialDspPath, ::testing::ValuesIn(kMixPaths),
                         [](const ::testing::TestParamInfo<MixPath>& info) {
                             return std::string(MixPathName(info.param));
                         });

TEST(SpatialDsp, MatchesTheFrameByFrameLoopBitForBit)
{
    std::uint64_t seed = 1001;
    for (const RandomBlock& c : kRandomBlocks)
        CheckRandomBlock(c, seed++, [](Scene& scene, unsigned char* block, std::uint32_t length) {
            SpatialDSP(0, 0, block, length, &scene);
        });
}

// Many mixes at once, two frames each (as the field map measures its points): each mix's frames
// come out as its own frame loop gives them, bit for bit, for any number of mixes. Neighbouring
// mixes come from different scenes of the table: with and without the distance stage, moving
// shares either way.
TEST(SpatialDsp, ManyMixesAtOnceMatchEachMixsOwnLoop)
{
    std::vector<BlockMix> table;
    for (const RandomBlock& c : kRandomBlocks)
        table.push_back(MakeBlockMix(c.Values.camRot, c.Values.srcRot, c.Values.distance, c.Values.relAngle));
    std::uint64_t seed = 2001;
    for (const std::size_t count : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 69u}) {
        SCOPED_TRACE("mixes: " + std::to_string(count));
        Random random(seed++);
        std::vector<BlockMix> mixes;
        for (std::size_t i = 0; i < count; ++i)
            mixes.push_back(table[(7 * i + count) % table.size()]);
        std::vector<StereoFrame> frames(2 * count);
        for (StereoFrame& frame : frames)
            frame = {random.Sample(), random.Sample()};
        std::vector<StereoFrame> expected = frames;
        for (std::size_t i = 0; i < count; ++i)
            MixFrames(MixPath::Scalar, mixes[i], reinterpret_cast<unsigned char*>(&expected[2 * i]), 2);

        MixFramesOfEach(mixes.data(), count, reinterpret_cast<unsigned char*>(frames.data()), 2);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (!SameSample(frames[i].left, expected[i].left)
                || !SameSample(frames[i].right, expected[i].right))
                ADD_FAILURE() << "mix " << i / 2 << ", frame " << i % 2 << ": got " << Show(frames[i])
                              << ", want " << Show(expected[i]);
        }
    }
}

// SpatialDSP takes the widest path that runs; on x86-64 that is at least SSE2, which every such
// processor has.
TEST(SpatialDsp, TakesTheWidestPathThatRuns)
{
    const MixPath widest = WidestMixPath();
    EXPECT_TRUE(MixPathRuns(widest)) << MixPathName(widest);
    std::string running;
    for (const MixPath path : kMixPaths) {
        if (MixPathRuns(path))
            running += std::string(running.empty() ? "" : ", ") + MixPathName(path);
        if (path > widest) {
            EXPECT_FALSE(MixPathRuns(path)) << MixPathName(path) << " runs but is not taken";
        }
    }
    EXPECT_TRUE(MixPathRuns(MixPath::Scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(MixPathRuns(MixPath::Sse2)) << "this build lacks the x86-64 frame loops";
#endif
    std::printf("paths that run here: %s; SpatialDSP takes %s\n", running.c_str(), MixPathName(widest));
}

// A scene for MixSceneBlock that writes down every read of a value, and whether the block had
// already changed when it was read.
struct ReadLog {
    const unsigned char* Block;
    std::vector<unsigned char> Before;
    std::vector<std::string> Reads;

    void Note(const char* name)
    {
        const bool untouched = std::memcmp(Block, Before.data(), Before.size()) == 0;
        Reads.push_back(untouched ? name : std::string(name) + " after the block changed");
    }
};

struct LoggedValue {
    const char* Name;
    float Value;
    ReadLog* Log;
};

// Found by argument-dependent lookup from TakeBlockMix, as Load(std::atomic<float>) is for Scene.
float Load(const LoggedValue& value)
{
    value.Log->Note(value.Name);
    return value.Value;
}

struct LoggedScene {
    LoggedValue SrcRot;
    LoggedValue Distance;
    LoggedValue CamRot;
    LoggedValue RelAngle;
};

// Each scene value is read once per block, in a fixed order, before any frame changes, also when
// the block holds no whole frame; and the values read are the ones the block is mixed with.
TEST(SpatialDsp, ReadsEachSceneValueOnceInOrderBeforeAnyFrame)
{
    const std::vector<std::string> inOrder{"CamRot", "SrcRot", "Distance", "RelAngle"};
    const SceneValues values{200, 35.5f, 1.0f, 300};

    for (const MixPath path : kMixPaths) {
        if (!MixPathRuns(path))
            continue;
        for (const std::uint32_t length : {0u, 4u, 8u, 20u, 24u}) {
            SCOPED_TRACE(std::string(MixPathName(path)) + ", length " + std::to_string(length));
            std::array<StereoFrame, 3> block{{{1, 0}, {0, 1}, {0.3f, -0.7f}}};
            std::array<StereoFrame, 3> expected = block;
            MixFrameByFrame(expected.data(), length / sizeof(StereoFrame), values);

            ReadLog log{reinterpret_cast<const unsigned char*>(block.data()), {}, {}};
            log.Before.assign(log.Block, log.Block + sizeof block);
            const LoggedScene scene{{"SrcRot", values.srcRot, &log},
                                    {"Distance", values.distance, &log},
                                    {"CamRot", values.camRot, &log},
                                    {"RelAngle", values.relAngle, &log}};
            MixSceneBlock(scene, block.data(), length, path);

            EXPECT_EQ(log.Reads, inOrder);
            for (std::size_t i = 0; i < block.size(); ++i)
                EXPECT_EQ(Bits(block[i]), Bits(expected[i])) << "frame " << i;
        }
    }
}

} // namespace
