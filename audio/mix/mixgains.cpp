#include "audio/mix/mixgains.h"

#include <algorithm>
#include <cmath>

namespace {

double LimitedDb(double powerRatio)
{
    if (std::isnan(powerRatio))
        return 0.0; // nothing on either side: neither is louder
    if (powerRatio <= 0.0)
        return -kGainsDbLimit;
    return std::clamp(10.0 * std::log10(powerRatio), -kGainsDbLimit, kGainsDbLimit);
}

} // namespace

MixGains MeasureGains(const BlockMix& mix)
{
    // Two frames: one unit of the left channel alone, then of the right alone.
    float frames[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    MixFrames(MixPath::Scalar, mix, reinterpret_cast<unsigned char*>(frames), 2);
    return MixGains{frames[0], frames[2], frames[1], frames[3]};
}

double BalanceDb(const MixGains& g)
{
    const double left = g.leftFromLeft * g.leftFromLeft + g.leftFromRight * g.leftFromRight;
    const double right = g.rightFromLeft * g.rightFromLeft + g.rightFromRight * g.rightFromRight;
    if (right == 0.0)
        return left == 0.0 ? 0.0 : kGainsDbLimit;
    return LimitedDb(left / right);
}

double LevelDb(const MixGains& g)
{
    const double sum = g.leftFromLeft * g.leftFromLeft + g.leftFromRight * g.leftFromRight
                       + g.rightFromLeft * g.rightFromLeft + g.rightFromRight * g.rightFromRight;
    return LimitedDb(sum / 2.0);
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
