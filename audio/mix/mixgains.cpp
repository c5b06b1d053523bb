/*
 * Turns a scene's mix into four channel gains, then into two figures in decibels. The gains come
 * from test frames sent through MixFramesOfEach, and DescribeMix chains the stages, the
 * measurement and both figures. PowerRatioDb is the shared last step, which keeps the figures
 * finite and within the limit.
 */
#include "audio/mix/mixgains.h"

#include <algorithm>
#include <array>
#include <cmath>

double PowerRatioDb(double powerRatio)
{
    if (std::isnan(powerRatio))
        return 0.0; // nothing on either side: neither is louder
    // A negative ratio would make the logarithm NaN, which the clamp would let through.
    if (powerRatio <= 0.0)
        return -kGainsDbLimit;
    return std::clamp(10.0 * std::log10(powerRatio), -kGainsDbLimit, kGainsDbLimit);
}

MixGains MeasureGains(const BlockMix& mix)
{
    MixGains gains{};
    MeasureGains(&mix, 1, &gains);
    return gains;
}

void MeasureGains(const BlockMix* mixes, std::size_t count, MixGains* gains)
{
    // Two frames for each mix: one unit of the left channel alone, then of the right alone. A chunk
    // of mixes at a time.
    constexpr std::size_t kChunk = 64;
    std::array<float, kChunk * 4> frames;
    for (std::size_t from = 0; from < count; from += kChunk) {
        const std::size_t n = std::min(kChunk, count - from);
        for (std::size_t i = 0; i < n; ++i) {
            frames[4 * i] = 1.0f;
            frames[4 * i + 1] = 0.0f;
            frames[4 * i + 2] = 0.0f;
            frames[4 * i + 3] = 1.0f;
        }
        MixFramesOfEach(mixes + from, n, reinterpret_cast<unsigned char*>(frames.data()), 2);
        // Floats 0 and 1 of a mix are what the left unit gave the left and right outputs, 2 and 3
        // what the right unit gave, so the middle two change places to fit the order of MixGains.
        for (std::size_t i = 0; i < n; ++i)
            gains[from + i] =
                MixGains{frames[4 * i], frames[4 * i + 2], frames[4 * i + 1], frames[4 * i + 3]};
    }
}

double BalanceDb(const MixGains& g)
{
    const double left = LeftPower(g);
    const double right = RightPower(g);
    if (right == 0.0)
        return left == 0.0 ? 0.0 : kGainsDbLimit;
    return PowerRatioDb(left / right);
}

double LevelDb(const MixGains& g)
{
    // Unchanged music has gains 1, 0, 0, 1: their squares sum to 2, and 2 / 2 gives 0 dB.
    return PowerRatioDb(TotalPower(g) / 2.0);
}

SceneMixFigures DescribeMix(const SceneValues& scene)
{
    SceneMixFigures figures{};
    figures.scene = scene;
    figures.stages = MakeMixStages(scene.camRot, scene.srcRot, scene.distance, scene.relAngle);
    figures.gains = MeasureGains(MakeBlockMix(figures.stages));
    figures.balanceDb = BalanceDb(figures.gains);
    figures.levelDb = LevelDb(figures.gains);
    return figures;
}
