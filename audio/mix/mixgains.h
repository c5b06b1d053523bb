#pragma once

#include "audio/mix/spatialdsp_block.h"
#include "scene/scene.h"

#include <cstddef>

// The exact mix is a linear map of each frame: for one scene, four gains say all it does. They are
// measured, not worked out again: one unit of each input channel goes through the mix's own frame
// loop (MixFrames), so that they are what the mix does to the last bit.
struct MixGains {
    double leftFromLeft;   // what one unit of the music's left channel gives the left output
    double leftFromRight;  // ... its right channel, the left output
    double rightFromLeft;  // ... its left channel, the right output
    double rightFromRight; // ... its right channel, the right output
};

// The limit of the figures in dB where a side, or everything, is silent.
inline constexpr double kGainsDbLimit = 100.0;

MixGains MeasureGains(const BlockMix& mix);
// The same for `count` mixes at once.
void MeasureGains(const BlockMix* mixes, std::size_t count, MixGains* gains);

// Balance: 10 log10 of the left output's power over the right's for uncorrelated left and right
// inputs of equal power; positive when the left ear gets more. Level: 10 log10 of the sum of the
// four gains squared over 2, 0 dB where the music passes unchanged. Both within ±kGainsDbLimit.
double BalanceDb(const MixGains& gains);
double LevelDb(const MixGains& gains);

// What the two figures are made of: BalanceDb is PowerRatioDb(LeftPower / RightPower) wherever the
// right side is heard, and LevelDb is PowerRatioDb(TotalPower / 2). The powers are summed in one
// order for both figures.
inline double LeftPower(const MixGains& g)
{
    return g.leftFromLeft * g.leftFromLeft + g.leftFromRight * g.leftFromRight;
}

inline double RightPower(const MixGains& g)
{
    return g.rightFromLeft * g.rightFromLeft + g.rightFromRight * g.rightFromRight;
}

inline double TotalPower(const MixGains& g)
{
    return g.leftFromLeft * g.leftFromLeft + g.leftFromRight * g.leftFromRight
           + g.rightFromLeft * g.rightFromLeft + g.rightFromRight * g.rightFromRight;
}

// 10 log10 of a ratio of powers, within ±kGainsDbLimit; 0 for NaN (nothing on either side).
double PowerRatioDb(double powerRatio);

// Everything one scene's mix comes to: the stages' own values, the factors, the gains.
struct SceneMixFigures {
    SceneValues scene;
    MixStages stages;
    MixGains gains;
    double balanceDb;
    double levelDb;
};

SceneMixFigures DescribeMix(const SceneValues& scene);
