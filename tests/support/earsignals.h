#pragma once

// Test signals (noise, two channels interleaved), and what the two ears of a binaural render show:
// the level of each, the difference, and how much later the right ear hears the sound than the
// left one.

#include "audio/common/audiosettings.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>
// White noise in [-0.5, 0.5) from a fixed seed.
inline std::vector<float> Noise(std::size_t frames, std::uint32_t seed)
{
    std::vector<float> samples(frames);
    std::uint32_t state = seed;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return samples;
}

inline std::vector<float> Interleaved(const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> frames(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
    return frames;
}

// One channel of interleaved stereo frames, from frame `from` on.
inline std::vector<float> Channel(const std::vector<float>& frames, int channel, std::size_t from = 0)
{
    std::vector<float> samples;
    for (std::size_t i = 2 * from + static_cast<std::size_t>(channel); i < frames.size(); i += 2)
        samples.push_back(frames[i]);
    return samples;
}

inline double EnergyDb(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const float s : samples)
        sum += static_cast<double>(s) * s;
    return 10.0 * std::log10(sum);
}

// What the two ears of a render show: levels, the level difference and the delay of the right ear
// behind the left one, from the frames after the mix has settled.
inline constexpr std::size_t kSettleFrames = 4096;
inline constexpr int kMaxLag = 64; // samples: 1.45 ms, more than a head's width

struct Ears {
    double leftDb;
    double rightDb;
    double levelDifferenceDb; // left minus right
    double rightLagUs;        // how much later the right ear hears the sound than the left ear
};

// The lag (in samples, with a parabola through the peak and its neighbours) at which the
// cross-correlation of the two signals peaks: positive when `later` follows `earlier`.
inline double CorrelationLag(const std::vector<float>& earlier, const std::vector<float>& later)
{
    std::vector<double> correlation(2 * kMaxLag + 1);
    const std::size_t n = earlier.size();
    for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t i = kMaxLag; i + kMaxLag < n; ++i)
            sum +=
                static_cast<double>(earlier[i]) * later[static_cast<std::size_t>(static_cast<long>(i) + lag)];
        correlation[static_cast<std::size_t>(lag + kMaxLag)] = sum;
    }
    const auto peak = static_cast<std::size_t>(std::max_element(correlation.begin(), correlation.end())
                                               - correlation.begin());
    double offset = 0.0;
    if (peak > 0 && peak + 1 < correlation.size()) {
        const double a = correlation[peak - 1];
        const double b = correlation[peak];
        const double c = correlation[peak + 1];
        if (a - 2 * b + c != 0.0)
            offset = 0.5 * (a - c) / (a - 2 * b + c);
    }
    return static_cast<double>(peak) - kMaxLag + offset;
}

inline Ears Listen(const std::vector<float>& rendered)
{
    const std::vector<float> left = Channel(rendered, 0, kSettleFrames);
    const std::vector<float> right = Channel(rendered, 1, kSettleFrames);
    Ears ears{};
    ears.leftDb = EnergyDb(left);
    ears.rightDb = EnergyDb(right);
    ears.levelDifferenceDb = ears.leftDb - ears.rightDb;
    ears.rightLagUs = CorrelationLag(left, right) / kMusicSampleRate * 1e6;
    return ears;
}
