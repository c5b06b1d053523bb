#include "audio/mix/mixgains.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

double LimitedDb(double powerRatio)
{
    if (std::isnan(powerRatio))
        return 0.0; // nothing on either side: neither is louder
    if (powerRatio <= 0.0)
        return -kGainsDbLimit;
    return std::clamp(10.0 * std::log10(powerRatio), -kGainsDbLimit, kGainsDbLimit);
}

// The powers that the figures compare, summed in one order for both.
double LeftPower(const MixGains& g)
{
    return g.leftFromLeft * g.leftFromLeft + g.leftFromRight * g.leftFromRight;
}

double RightPower(const MixGains& g)
{
    return g.rightFromLeft * g.rightFromLeft + g.rightFromRight * g.rightFromRight;
}

double TotalPower(const MixGains& g)
{
    return g.leftFromLeft * g.leftFromLeft + g.leftFromRight * g.leftFromRight
           + g.rightFromLeft * g.rightFromLeft + g.rightFromRight * g.rightFromRight;
}

// The natural logarithm the quick way, for a positive normal double: x = 2^e (1 + f), with 1 + f
// within 1/128 of a point c of a table (c = 1 + (i + 0.5) / 64), whose logarithm the table holds,
// worked out in extended precision and rounded once; ln(1 + f) = ln c + ln(1 + t) with
// t = (1 + f) / c - 1, |t| <= 1/128, where t - t^2/2 + t^3/3 leaves less than t^4/4 < 1e-9.
constexpr int kLogSteps = 64;

struct LogStep {
    double log;
    double reciprocal;
};

const std::array<LogStep, kLogSteps>& LogTable()
{
    static const std::array<LogStep, kLogSteps> table = [] {
        std::array<LogStep, kLogSteps> steps{};
        for (int i = 0; i < kLogSteps; ++i) {
            const long double c = 1.0L + (i + 0.5L) / kLogSteps;
            steps[static_cast<std::size_t>(i)] = {static_cast<double>(std::log(c)),
                                                  static_cast<double>(1.0L / c)};
        }
        return steps;
    }();
    return table;
}

double QuickLog(double x, const std::array<LogStep, kLogSteps>& table)
{
    constexpr double kLn2 = 0.6931471805599453094;
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int exponent = static_cast<int>(bits >> 52) - 1023;
    const std::size_t i = (bits >> (52 - 6)) & (kLogSteps - 1);
    const double mantissa = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const LogStep& step = table[i];
    const double t = mantissa * step.reciprocal - 1.0;
    return exponent * kLn2 + step.log + t * (1.0 - t * (0.5 - t * (1.0 / 3.0)));
}

// LimitedDb the quick way, for a ratio that is a normal double; NaN elsewhere (0, NaN, infinite).
double RoughDb(double powerRatio, const std::array<LogStep, kLogSteps>& table)
{
    if (!(powerRatio >= DBL_MIN && powerRatio <= DBL_MAX))
        return std::numeric_limits<double>::quiet_NaN();
    constexpr double kDbPerNeper = 4.342944819032518; // 10 / ln 10
    return std::clamp(kDbPerNeper * QuickLog(powerRatio, table), -kGainsDbLimit, kGainsDbLimit);
}

} // namespace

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
    return LimitedDb(left / right);
}

double LevelDb(const MixGains& g)
{
    return LimitedDb(TotalPower(g) / 2.0);
}

void RoughBalanceAndLevel(const MixGains* gains, std::size_t count, double* balanceDb, double* levelDb)
{
    const std::array<LogStep, kLogSteps>& table = LogTable();
    for (std::size_t i = 0; i < count; ++i) {
        // A silent right side gives an infinite ratio or NaN: the exact figures say what it means.
        balanceDb[i] = RoughDb(LeftPower(gains[i]) / RightPower(gains[i]), table);
        levelDb[i] = RoughDb(TotalPower(gains[i]) / 2.0, table);
    }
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
