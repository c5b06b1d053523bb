// The binaural mix: the model's places for the scene, what a listener hears in its renders, that it
// runs as an audio thread needs (the scene read once, no allocation, no delay, another thread
// moving the sprites).

#include "audio/mix/binauralmix.h"
#include "audio/mix/mixcrossfade.h"
#include "audio/mix/spatialdsp.h"
#include "scene/measure.h"
#include "scene/scene.h"
#include "support/allocationcount.h"
#include "support/earsignals.h"
#include "support/openalsuppression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = kMusicSampleRate;

// Renders the frames through a new binaural mix, in blocks of `block` frames, the scene fixed.
std::vector<float> RenderBinaural(const SceneValues& values, std::vector<float> frames,
                                  std::size_t block = kPeriodFrames)
{
    Scene scene;
    StoreScene(scene, values);
    BinauralMix mix;
    const std::size_t count = frames.size() / 2;
    for (std::size_t done = 0; done < count; done += block)
        mix.Render(scene, frames.data() + 2 * done, std::min(block, count - done));
    return frames;
}

// The energy of a band of a signal, in dB, from Hann-windowed FFTs of 2048 samples, overlapping by
// half, added up.
void Fft(std::vector<std::complex<double>>& x)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += length) {
            std::complex<double> w(1.0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = x[i + k];
                const std::complex<double> v = x[i + k + length / 2] * w;
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

double BandDb(const std::vector<float>& samples, double lowHz, double highHz)
{
    constexpr std::size_t kWindow = 2048;
    double energy = 0.0;
    for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow / 2) {
        std::vector<std::complex<double>> x(kWindow);
        for (std::size_t i = 0; i < kWindow; ++i) {
            const double hann =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kWindow);
            x[i] = samples[start + i] * hann;
        }
        Fft(x);
        for (std::size_t bin = 1; bin < kWindow / 2; ++bin) {
            const double hz = static_cast<double>(bin) * kRate / kWindow;
            if (hz >= lowHz && hz < highHz)
                energy += std::norm(x[bin]);
        }
    }
    return 10.0 * std::log10(energy);
}

// OpenAL's AL_INVERSE_DISTANCE_CLAMPED, with the parameters the mix sets.
double ModelGain(double distance)
{
    const double clamped = std::max(distance, static_cast<double>(kReferenceDistance));
    return kReferenceDistance / (kReferenceDistance + kRolloffFactor * (clamped - kReferenceDistance));
}

constexpr std::size_t kRenderFrames = 32768;

// The listener facing up at 0, the pair 5 metres away; where the pair is and which way it faces.
constexpr SceneValues kAhead{0.0f, 180.0f, 5.0f, 0.0f};      // straight ahead, facing the listener
constexpr SceneValues kBehind{180.0f, 180.0f, 5.0f, 180.0f}; // the listener turned its back on it
constexpr SceneValues kOnTheLeft{0.0f, 270.0f, 5.0f, 90.0f}; // on its left, facing it

// ----------------------------------------------------------------------------------------------
// The model's places

double Length(const ModelVector& v)
{
    return std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y
                     + static_cast<double>(v.z) * v.z);
}

ModelVector Minus(const ModelVector& a, const ModelVector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

void ExpectNear(const ModelVector& actual, const ModelVector& expected, double tolerance = 1e-5)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(BinauralModel, AnglesTurnCounterClockwiseFromUp)
{
    const double h = std::sqrt(0.5);
    const struct {
        float angle;
        ModelVector direction;
    } cases[] = {
        {0.0f, {0, 0, -1}},  // up on the screen: OpenAL's forward
        {90.0f, {-1, 0, 0}}, // left
        {180.0f, {0, 0, 1}}, // down
        {270.0f, {1, 0, 0}}, // right
        {-90.0f, {1, 0, 0}}, // the same as 270
        {45.0f, {static_cast<float>(-h), 0, static_cast<float>(-h)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        ExpectNear(ScreenDirection(c.angle), c.direction);
    }
}

// Where the speakers are, for places a person knows from the window.
TEST(BinauralModel, PlacesTheSpeakersAndTheListener)
{
    const struct {
        const char* what;
        SceneValues scene;
        ModelVector left;
        ModelVector right;
        ModelVector listenerFacing;
        ModelVector speakersFacing;
    } cases[] = {
        // The stored layout: the pair 5 m up the screen, both sprites facing up. The listener
        // stands behind the pair; the left channel's speaker is on the pair's own right.
        {"stored layout", {0, 0, 5, 0}, {1.2f, 0, -5}, {-1.2f, 0, -5}, {0, 0, -1}, {0, 0, -1}},
        {"pair turned to face the listener", kAhead, {-1.2f, 0, -5}, {1.2f, 0, -5}, {0, 0, -1}, {0, 0, 1}},
        // The pair on the left of the screen faces right, at the listener, which faces up: the
        // left channel's speaker is the one further down the screen, on the listener's left.
        {"pair on the listener's left", kOnTheLeft, {-5, 0, 1.2f}, {-5, 0, -1.2f}, {0, 0, -1}, {1, 0, 0}},
        // The listener faces left, the pair 10 m straight ahead of it faces back at it.
        {"listener turned", {90, 270, 10, 0}, {-10, 0, 1.2f}, {-10, 0, -1.2f}, {-1, 0, 0}, {1, 0, 0}},
        {"sprites on each other", {0, 0, 0, 0}, {1.2f, 0, 0}, {-1.2f, 0, 0}, {0, 0, -1}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BinauralPlacement p =
            PlaceBinauralScene(c.scene.camRot, c.scene.srcRot, c.scene.distance, c.scene.relAngle);
        ExpectNear(p.leftSpeaker, c.left);
        ExpectNear(p.rightSpeaker, c.right);
        ExpectNear(p.listenerFacing, c.listenerFacing);
        ExpectNear(p.speakersFacing, c.speakersFacing);
    }
}

// From the scene values that the window measures for any two sprite places, the model puts the
// pair's centre where the speakers' sprite is, seen from the listener's, at 20 pixels a metre; the
// speakers 2.4 m apart across the way the pair faces.
TEST(BinauralModel, ThePairIsWhereTheWindowMeasuredIt)
{
    std::uint32_t state = 7;
    const auto next = [&](int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < 500; ++i) {
        const QPoint speakers(next(411), next(304));
        const QPoint listener(next(411), next(304));
        const float camRot = static_cast<float>(next(720)) * 0.5f;
        const float srcRot = static_cast<float>(next(720)) * 0.5f;
        const Measurement m = MeasureScene(speakers, listener, camRot);
        SCOPED_TRACE(testing::Message() << "speakers " << speakers.x() << "," << speakers.y() << ", listener "
                                        << listener.x() << "," << listener.y() << ", CamRot " << camRot);

        const BinauralPlacement p = PlaceBinauralScene(camRot, srcRot, m.Distance, m.RelAngle);
        const ModelVector centre{(p.leftSpeaker.x + p.rightSpeaker.x) / 2, 0,
                                 (p.leftSpeaker.z + p.rightSpeaker.z) / 2};
        if (speakers != listener) {
            ExpectNear(centre,
                       {static_cast<float>(speakers.x() - listener.x()) / 20.0f, 0,
                        static_cast<float>(speakers.y() - listener.y()) / 20.0f},
                       1e-4);
        }
        const ModelVector across = Minus(p.leftSpeaker, p.rightSpeaker);
        EXPECT_NEAR(Length(across), kSpeakerSpacing, 1e-5);
        EXPECT_NEAR(across.x * p.speakersFacing.x + across.z * p.speakersFacing.z, 0.0, 1e-5);
        // The left channel's speaker is on the pair's own right: facing × up points to it.
        const double ownRight = -p.speakersFacing.z * across.x + p.speakersFacing.x * across.z;
        EXPECT_GT(ownRight, 0.0);
    }
}

// ----------------------------------------------------------------------------------------------
// What a listener hears

TEST(BinauralMix, RendersWithHrtf)
{
    const BinauralMix mix;
    EXPECT_FALSE(mix.HrtfName().empty());
    std::printf("HRTF data set: %s\n", mix.HrtfName().c_str());
}

// With the speakers on its left, the listener's left ear hears them louder and earlier: by several
// dB, and by a few hundred microseconds.
TEST(BinauralMix, SpeakersOnTheLeftAreLouderAndEarlierInTheLeftEar)
{
    const std::vector<float> music = Noise(kRenderFrames, 1);
    const Ears ears = Listen(RenderBinaural(kOnTheLeft, Interleaved(music, music)));
    std::printf("on the left: left ear %.2f dB louder, right ear %.0f us later\n", ears.levelDifferenceDb,
                ears.rightLagUs);
    EXPECT_GT(ears.levelDifferenceDb, 6.0);
    EXPECT_GT(ears.rightLagUs, 200.0);
    EXPECT_LT(ears.rightLagUs, 1000.0);

    // And mirrored, to the right.
    const SceneValues onTheRight{0.0f, 90.0f, 5.0f, 270.0f};
    const Ears mirrored = Listen(RenderBinaural(onTheRight, Interleaved(music, music)));
    std::printf("on the right: left ear %.2f dB louder, right ear %.0f us later\n",
                mirrored.levelDifferenceDb, mirrored.rightLagUs);
    EXPECT_LT(mirrored.levelDifferenceDb, -6.0);
    EXPECT_LT(mirrored.rightLagUs, -200.0);
    EXPECT_GT(mirrored.rightLagUs, -1000.0);
}

// Straight ahead, with the same music on both speakers, the ears hear the same: within 1 dB, and at
// the same time.
TEST(BinauralMix, StraightAheadTheEarsMatch)
{
    const std::vector<float> music = Noise(kRenderFrames, 2);
    for (const SceneValues& scene : {kAhead, kBehind}) {
        SCOPED_TRACE(scene.camRot);
        const Ears ears = Listen(RenderBinaural(scene, Interleaved(music, music)));
        std::printf("pair %s: ears differ by %.3f dB and %.1f us\n", scene.camRot == 0 ? "ahead" : "behind",
                    ears.levelDifferenceDb, ears.rightLagUs);
        EXPECT_LT(std::fabs(ears.levelDifferenceDb), 1.0);
        EXPECT_LT(std::fabs(ears.rightLagUs), 1e6 / kRate);
    }
}

// The same speakers ahead of the listener and behind it (the listener turned round, nothing else
// changed: the same distances, the same cones, no level or time difference between the ears) sound
// different in the highs, where the outer ear shades the sound from behind.
TEST(BinauralMix, FromBehindTheSpectrumDiffers)
{
    const std::vector<float> music = Noise(kRenderFrames, 3);
    const std::vector<float> ahead =
        Channel(RenderBinaural(kAhead, Interleaved(music, music)), 0, kSettleFrames);
    const std::vector<float> behind =
        Channel(RenderBinaural(kBehind, Interleaved(music, music)), 0, kSettleFrames);

    const double lowChange = BandDb(behind, 200, 1000) - BandDb(ahead, 200, 1000);
    const double highChange = BandDb(behind, 4000, 12000) - BandDb(ahead, 4000, 12000);
    std::printf("from behind: 200-1000 Hz %+.2f dB, 4-12 kHz %+.2f dB against ahead\n", lowChange,
                highChange);
    EXPECT_LT(std::fabs(lowChange), 1.5);
    EXPECT_GT(std::fabs(highChange - lowChange), 3.0);
}

// Twice as far is quieter by what the distance model says. A speaker straight ahead on the line of
// sight (the pair turned side-on, its line through the listener) keeps its direction and its cone
// angle, so only its distance changes; the pair facing the listener also changes its angles a
// little.
TEST(BinauralMix, TwiceAsFarIsQuieterAsTheDistanceModelSays)
{
    const double half = kSpeakerSpacing / 2.0;
    const struct {
        const char* what;
        float srcRot;
        bool left;
        bool right;
        double near;
        double far;
        double tolerance;
    } cases[] = {
        // SrcRot 90: the pair faces left, its own right is away from the listener: the left
        // channel's speaker is the far one.
        {"far speaker on the line of sight", 90.0f, true, false, 5 + half, 10 + half, 0.1},
        {"near speaker on the line of sight", 90.0f, false, true, 5 - half, 10 - half, 0.1},
        {"pair facing the listener", 180.0f, true, true, std::hypot(5.0, half), std::hypot(10.0, half), 0.5},
    };
    const std::vector<float> silence(kRenderFrames, 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> frames = Interleaved(c.left ? Noise(kRenderFrames, 4) : silence,
                                                      c.right ? Noise(kRenderFrames, 5) : silence);
        const Ears near = Listen(RenderBinaural({0.0f, c.srcRot, 5.0f, 0.0f}, frames));
        const Ears far = Listen(RenderBinaural({0.0f, c.srcRot, 10.0f, 0.0f}, frames));
        const double expected = 20.0 * std::log10(ModelGain(c.far) / ModelGain(c.near));
        for (const auto& [ear, change] :
             {std::pair{"left", far.leftDb - near.leftDb}, std::pair{"right", far.rightDb - near.rightDb}}) {
            std::printf("%s, %s ear: %+.3f dB, the model %+.3f dB\n", c.what, ear, change, expected);
            EXPECT_NEAR(change, expected, c.tolerance) << ear << " ear";
        }
    }
}

// A speaker heard from behind its box is quieter by the cone's outer gain, and duller. The same
// speaker, at the same place, once facing the listener and once facing away: the pair turned round
// puts the other channel's speaker where the first one was.
TEST(BinauralMix, BehindTheBoxIsQuieterAsTheConeSays)
{
    const std::vector<float> silence(kRenderFrames, 0.0f);
    const std::vector<float> music = Noise(kRenderFrames, 6);
    const SceneValues facing{0.0f, 180.0f, 5.0f, 0.0f}; // left channel's speaker 1.2 m left of the axis
    const SceneValues turned{0.0f, 0.0f, 5.0f, 0.0f};   // the right channel's speaker there
    ASSERT_EQ(PlaceBinauralScene(0, 180, 5, 0).leftSpeaker, PlaceBinauralScene(0, 0, 5, 0).rightSpeaker);

    const std::vector<float> front = RenderBinaural(facing, Interleaved(music, silence));
    const std::vector<float> back = RenderBinaural(turned, Interleaved(silence, music));
    const double coneDb = 20.0 * std::log10(kConeOuterGain);
    for (const int ear : {0, 1}) {
        SCOPED_TRACE(ear);
        const std::vector<float> a = Channel(front, ear, kSettleFrames);
        const std::vector<float> b = Channel(back, ear, kSettleFrames);
        const double low = BandDb(b, 50, 300) - BandDb(a, 50, 300);
        const double high = BandDb(b, 8000, 16000) - BandDb(a, 8000, 16000);
        std::printf("behind the box, ear %d: 50-300 Hz %+.2f dB (cone %+.2f dB), 8-16 kHz %+.2f dB\n", ear,
                    low, coneDb, high);
        EXPECT_NEAR(low, coneDb, 0.3);
        EXPECT_LT(high, low - 3.0) << "the highs lose more behind the box";
    }
}

// The same as the exact mix where the two agree on the routing: which ear the left channel
// reaches the most.
TEST(BinauralMix, RoutesTheChannelsAsTheExactMixDoes)
{
    const struct {
        const char* what;
        SceneValues scene;
    } cases[] = {
        {"stored layout: behind the pair, facing its way", {0, 0, 5, 0}},
        {"in front of the pair, facing it", {0, 180, 5, 0}},
        {"behind the pair, facing away from it", {180, 0, 5, 180}},
        {"in front of the pair, facing away from it", {180, 180, 5, 180}},
    };
    const std::vector<float> music = Noise(kRenderFrames, 7);
    const std::vector<float> silence(kRenderFrames, 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> frames = Interleaved(music, silence);
        const Ears binaural = Listen(RenderBinaural(c.scene, frames));

        Scene scene;
        StoreScene(scene, c.scene);
        std::vector<float> exact = frames;
        SpatialDSP(0, 0, exact.data(), static_cast<std::uint32_t>(exact.size() * sizeof(float)), &scene);
        const Ears simple = Listen(exact);
        std::printf("%s: left channel louder in the left ear by %+.1f dB (exact mix %+.1f dB)\n", c.what,
                    binaural.levelDifferenceDb, simple.levelDifferenceDb);
        // Behind the head, near its middle plane, the ears differ by little: but by enough to tell.
        EXPECT_GT(std::fabs(binaural.levelDifferenceDb), 1.0);
        EXPECT_EQ(binaural.levelDifferenceDb > 0, simple.levelDifferenceDb > 0);
    }
}

// ----------------------------------------------------------------------------------------------
// As the audio thread needs it

// The output is the ears' signal at the time of the input: the same frames whatever the blocks
// (one frame, odd sizes, a period, more than the mix handles at once), and a click comes out a few
// samples later, the HRTF's own delay, not a block later. The same to the last bits but for
// rounding: OpenAL Soft blends each render's HRTF coefficients in afresh, even unchanged ones, so
// where the blocks end moves the last bits. A block's delay, or a tail dropped at the end of a
// block, would differ by a good part of the signal.
float LargestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

TEST(BinauralMix, AddsNoDelayAndTheBlocksDoNotMatter)
{
    constexpr std::size_t kFrames = 8192;
    std::vector<float> click(kFrames, 0.0f);
    click[3000] = 1.0f;
    const std::vector<float> noise = Noise(kFrames, 8);
    const struct {
        const char* what;
        SceneValues scene;
        std::vector<float> frames;
    } cases[] = {
        {"a click on the left channel, the pair on the left", kOnTheLeft,
         Interleaved(click, std::vector<float>(kFrames, 0.0f))},
        {"noise on both channels, the pair ahead", kAhead, Interleaved(noise, noise)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> byPeriod = RenderBinaural(c.scene, c.frames);
        for (const std::size_t block : {1u, 100u, 257u, 3000u, 8192u}) {
            const float difference = LargestDifference(RenderBinaural(c.scene, c.frames, block), byPeriod);
            std::printf("%s, blocks of %zu: largest difference %.2g\n", c.what, block, difference);
            EXPECT_LT(difference, 1e-6f) << "blocks of " << block;
        }
    }

    const std::vector<float> heard = RenderBinaural(kOnTheLeft, cases[0].frames);
    std::size_t onset = 0;
    while (onset < kFrames && std::fabs(heard[2 * onset]) < 1e-6f)
        ++onset;
    std::printf("a click at frame 3000 reaches the left ear at frame %zu\n", onset);
    EXPECT_GE(onset, 3000u);
    EXPECT_LE(onset, 3000u + 32u);
}

// As TakeBlockMix's tests log it: a scene that writes down each value read.
struct ReadLog {
    std::vector<std::string> reads;
};

struct LoggedValue {
    const char* name;
    float value;
    ReadLog* log;
};

float Load(const LoggedValue& value)
{
    value.log->reads.push_back(value.name);
    return value.value;
}

struct LoggedScene {
    LoggedValue SrcRot;
    LoggedValue Distance;
    LoggedValue CamRot;
    LoggedValue RelAngle;
};

TEST(BinauralMix, ReadsEachSceneValueOncePerBlock)
{
    BinauralMix mix;
    const std::vector<std::string> inOrder{"CamRot", "SrcRot", "Distance", "RelAngle"};
    for (const std::size_t frames : {0u, 1u, 256u, 5000u}) {
        SCOPED_TRACE(frames);
        ReadLog log;
        const LoggedScene scene{
            {"SrcRot", 270, &log}, {"Distance", 5, &log}, {"CamRot", 0, &log}, {"RelAngle", 90, &log}};
        std::vector<float> block = Interleaved(Noise(frames, 9), Noise(frames, 10));
        mix.Render(scene, block.data(), frames);
        EXPECT_EQ(log.reads, inOrder);
    }
}

// Rendering allocates nothing, from the rendering thread's first block on, while the listener walks
// round the pair and the pair turns, block by block; nor when a block as loud as a float goes, with
// a sample that is not a number in it, makes the mix start afresh.
TEST(BinauralMix, RenderingAllocatesNothing)
{
    if (!kAllocationsCounted)
        GTEST_SKIP() << "a sanitizer's build has its own allocator: counted in the plain build";
    BinauralMix mix;
    Scene scene;
    long counted = -1;
    std::thread audio([&] {
        const std::vector<float> noise = Interleaved(Noise(kPeriodFrames, 13), Noise(kPeriodFrames, 14));
        std::vector<float> block = noise;
        const CountingOnThisThread counting;
        for (int i = 0; i < 2000; ++i) {
            if (i % 100 == 99) {
                std::fill(block.begin(), block.end(), std::numeric_limits<float>::max());
                block[5] = std::numeric_limits<float>::quiet_NaN();
            } else if (i % 100 == 0) {
                std::copy(noise.begin(), noise.end(), block.begin());
            }
            Store(scene.CamRot, static_cast<float>(i % 360));
            Store(scene.SrcRot, static_cast<float>((7 * i) % 360));
            Store(scene.Distance, 0.5f + static_cast<float>(i % 100) * 0.1f);
            Store(scene.RelAngle, static_cast<float>((3 * i) % 360));
            mix.Render(scene, block.data(), kPeriodFrames);
        }
        counted = counting.Calls();
    });
    audio.join();
    std::printf("allocations on the rendering thread in 2000 blocks: %ld\n", counted);
    EXPECT_EQ(counted, 0);
}

// One thread renders while another moves the sprites: every block is mixed from some set of the
// values, the sound goes on, nothing is torn. Run under ThreadSanitizer by the tsan preset.
TEST(BinauralMix, RendersWhileAnotherThreadMovesTheSprites)
{
    BinauralMix mix;
    Scene scene;
    StoreScene(scene, kAhead);
    std::atomic<bool> done{false};
    std::thread window([&] {
        for (int i = 0; !done.load(); ++i) {
            Store(scene.CamRot, static_cast<float>(i % 360));
            Store(scene.SrcRot, static_cast<float>((5 * i) % 360));
            Store(scene.Distance, static_cast<float>(i % 200) * 0.05f);
            Store(scene.RelAngle, static_cast<float>((11 * i) % 360));
            std::this_thread::yield();
        }
    });
    const std::vector<float> music = Interleaved(Noise(kPeriodFrames, 15), Noise(kPeriodFrames, 16));
    double energy = 0.0;
    bool finite = true;
    for (int i = 0; i < 400; ++i) {
        std::vector<float> block = music;
        mix.Render(scene, block.data(), kPeriodFrames);
        for (const float s : block) {
            finite = finite && std::isfinite(s);
            energy += static_cast<double>(s) * s;
        }
    }
    done = true;
    window.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(energy, 1.0);
}

} // namespace
