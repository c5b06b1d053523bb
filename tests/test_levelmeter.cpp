// The level meter: what the audio thread measures and what the window takes.

#include "audio/mix/levelmeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;

// A block of two sines, `left` and `right` their amplitudes.
std::vector<float> SineBlock(std::size_t frames, float left, float right, std::size_t start = 0)
{
    std::vector<float> block(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * 441.0 * static_cast<double>(start + i) / kRate;
        block[2 * i] = left * static_cast<float>(std::sin(phase));
        block[2 * i + 1] = right * static_cast<float>(std::cos(phase));
    }
    return block;
}

TEST(LevelMeter, MeasuresEachChannelsPeakAndRms)
{
    LevelMeter meter;
    // Two seconds of sound, a block at a time: the running RMS has settled.
    for (std::size_t start = 0; start < 2 * kRate; start += 256) {
        const std::vector<float> block = SineBlock(256, 0.5f, 0.25f, start);
        meter.Measure(block.data(), 256, kRate);
    }
    const StereoLevel level = meter.Take();
    EXPECT_NEAR(level.left.peak, 0.5f, 1e-3);
    EXPECT_NEAR(level.right.peak, 0.25f, 1e-3);
    EXPECT_NEAR(level.left.rms, 0.5 / std::sqrt(2.0), 2e-3);
    EXPECT_NEAR(level.right.rms, 0.25 / std::sqrt(2.0), 2e-3);

    // The peak is taken; the running RMS stays until the sound changes, then follows it within
    // its time constant.
    EXPECT_EQ(meter.Take().left.peak, 0.0f);
    EXPECT_NEAR(meter.Take().left.rms, 0.5 / std::sqrt(2.0), 2e-3);
    const std::vector<float> silence(2 * 256, 0.0f);
    for (std::size_t done = 0; done < static_cast<std::size_t>(LevelMeter::kRmsSeconds * kRate); done += 256)
        meter.Measure(silence.data(), 256, kRate);
    EXPECT_NEAR(meter.Take().left.rms, 0.5 / std::sqrt(2.0) * std::exp(-0.5), 0.01); // e^-1 in power
}

TEST(LevelMeter, APeakLastsUntilItIsTaken)
{
    LevelMeter meter;
    const std::vector<float> loud = SineBlock(256, 0.9f, 0.1f);
    const std::vector<float> quiet = SineBlock(256, 0.2f, 0.1f);
    meter.Measure(loud.data(), 256, kRate);
    for (int i = 0; i < 20; ++i)
        meter.Measure(quiet.data(), 256, kRate);
    EXPECT_NEAR(meter.Take().left.peak, 0.9f, 1e-3);
    meter.Measure(quiet.data(), 256, kRate);
    EXPECT_NEAR(meter.Take().left.peak, 0.2f, 1e-3);

    meter.Reset();
    const StereoLevel reset = meter.Take();
    EXPECT_EQ(reset.left.peak, 0.0f);
    EXPECT_EQ(reset.right.rms, 0.0f);
}

// The audio thread measures while the window thread takes: every peak reaches one take or
// another, and nothing else comes out.
TEST(LevelMeter, TakesWhileTheAudioThreadMeasures)
{
    LevelMeter meter;
    constexpr int kBlocks = 20000;
    std::atomic<bool> done{false};
    float largestTaken = 0.0f;
    std::thread audio([&] {
        std::vector<float> block(2 * 64);
        for (int i = 0; i < kBlocks; ++i) {
            const float peak = (i % 1000 == 999) ? 1.0f : 0.5f;
            std::fill(block.begin(), block.end(), peak);
            meter.Measure(block.data(), 64, kRate);
        }
        done = true;
    });
    int ones = 0;
    while (!done) {
        const float peak = meter.Take().left.peak;
        ASSERT_TRUE(peak == 0.0f || peak == 0.5f || peak == 1.0f) << peak;
        ones += peak == 1.0f;
        largestTaken = std::max(largestTaken, peak);
    }
    audio.join();
    const float last = meter.Take().left.peak;
    ones += last == 1.0f;
    EXPECT_EQ(std::max(largestTaken, last), 1.0f);
    EXPECT_GE(ones, 1);
}

} // namespace
