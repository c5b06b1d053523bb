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

// Balance and level the quick way, for choosing among steps of them (the field map's colours), for
// `count` points at once: each within kRoughDbError of BalanceDb and LevelDb, or NaN where the
// quick way cannot promise that (a side silent, or a power beyond a double's normal range), so that
// only the exact figures tell.
void RoughBalanceAndLevel(const MixGains* gains, std::size_t count, double* balanceDb, double* levelDb);

// The bound: the quick logarithm's series leaves less than 1e-9 nepers, and its roundings less than
// 1e-12 (the largest term is the exponent, up to 1024, times ln 2); in dB that is below 5e-9, and
// the bound leaves room two hundred times over.
inline constexpr double kRoughDbError = 1.0e-6;

// Everything one scene's mix comes to: the stages' own values, the factors, the gains.
struct SceneMixFigures {
    SceneValues scene;
    MixStages stages;
    MixGains gains;
    double balanceDb;
    double levelDb;
};

SceneMixFigures DescribeMix(const SceneValues& scene);
