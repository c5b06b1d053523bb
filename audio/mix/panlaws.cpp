/*
 * Maps pan laws and distance models to and from their names, and turns a scene into the four gains
 * of a law. For a pan law, LawGains takes the bearing through PanPosition and PanLawGains and
 * scales the pair by DistanceGain; MixLawFrames then applies such gains to a block in place. A law
 * without a pan curve gives nullopt from PanLawGains. The functions keep no state between calls.
 */
#include "audio/mix/panlaws.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

struct LawNaming {
    Law law;
    const char* name;
};

// Read in both directions, by LawName and ParseLaw, so names must stay unique for a printed name
// to parse back to its law.
constexpr LawNaming kLawNames[] = {
    {Law::Exact, "exact"},
    {Law::Binaural, "binaural"},
    {Law::ConstantPower, "constant-power"},
    {Law::Compromise, "compromise-4.5db"},
    {Law::Linear, "linear-6db"},
};

struct DistanceModelNaming {
    DistanceModel model;
    const char* name;
};

constexpr DistanceModelNaming kDistanceModelNames[] = {
    {DistanceModel::Inverse, "inverse"},
    {DistanceModel::Linear, "linear"},
    {DistanceModel::Exponential, "exponential"},
};

} // namespace

const char* LawName(Law law)
{
    for (const LawNaming& naming : kLawNames) {
        if (naming.law == law)
            return naming.name;
    }
    return "";
}

std::optional<Law> ParseLaw(std::string_view name)
{
    for (const LawNaming& naming : kLawNames) {
        if (name == naming.name)
            return naming.law;
    }
    return std::nullopt;
}

const char* DistanceModelName(DistanceModel model)
{
    for (const DistanceModelNaming& naming : kDistanceModelNames) {
        if (naming.model == model)
            return naming.name;
    }
    return "";
}

std::optional<DistanceModel> ParseDistanceModel(std::string_view name)
{
    for (const DistanceModelNaming& naming : kDistanceModelNames) {
        if (name == naming.name)
            return naming.model;
    }
    return std::nullopt;
}

std::string LawList()
{
    std::string list;
    for (Law law : kLaws)
        list.append(LawName(law)).push_back('\n');
    return list;
}

std::string DistanceModelList()
{
    std::string list;
    for (DistanceModel model : kDistanceModels)
        list.append(DistanceModelName(model)).push_back('\n');
    return list;
}

double DistanceGain(DistanceModel model, double distance, const DistanceSettings& settings)
{
    // Clamped as OpenAL's *_DISTANCE_CLAMPED models clamp: first raised to the reference, then
    // lowered to the max, so that a max below the reference wins.
    const double d = std::min(std::max(distance, settings.reference), settings.max);
    const double ref = settings.reference;
    switch (model) {
    case DistanceModel::Inverse: {
        // With reference 1, rolloff 1 and distance 4 the denominator is 1 + 1 * 3 = 4 and the gain
        // 0.25.
        const double denominator = ref + settings.rolloff * (d - ref);
        return denominator > 0.0 ? ref / denominator : 1.0;
    }
    case DistanceModel::Linear:
        // An empty range would make the divisor below zero.
        if (settings.max <= ref)
            return 1.0;
        // A rolloff above 1 takes the line below zero before the max distance; the floor keeps the
        // gain from inverting the signal.
        return std::max(0.0, 1.0 - settings.rolloff * (d - ref) / (settings.max - ref));
    case DistanceModel::Exponential:
        if (d <= 0.0 || ref <= 0.0)
            return 1.0;
        return std::pow(d / ref, -settings.rolloff);
    }
    return 1.0;
}

double PanPosition(double bearingDegrees)
{
    // A bearing of 90 degrees gives -1, hard left, and 270 gives 1, hard right; 0 and 180 both
    // land in the centre, so front and back pan alike.
    return -std::sin(bearingDegrees * (std::numbers::pi / 180.0));
}

std::optional<PanGains> PanLawGains(Law law, double position)
{
    // x runs from 0 (hard left) to 1 (hard right); the quarter turn a console's pot makes.
    const double x = std::clamp((position + 1.0) / 2.0, 0.0, 1.0);
    const double angle = x * (std::numbers::pi / 2.0);
    // Rounding at the ends of the quarter turn must not leave a negative value, which would make
    // the square roots below NaN.
    const double cosine = std::max(0.0, std::cos(angle));
    const double sine = std::max(0.0, std::sin(angle));
    switch (law) {
    case Law::ConstantPower:
        return PanGains{cosine, sine};
    case Law::Compromise:
        // The geometric mean of the other two laws: in the centre, sqrt(0.5 * 0.7071) is about
        // 0.595, or -4.5 dB.
        return PanGains{std::sqrt((1.0 - x) * cosine), std::sqrt(x * sine)};
    case Law::Linear:
        return PanGains{1.0 - x, x};
    case Law::Exact:
    case Law::Binaural:
        break;
    }
    return std::nullopt;
}

std::optional<MixGains> LawGains(Law law, DistanceModel model, const SceneValues& scene,
                                 const DistanceSettings& settings)
{
    // These gains are measured from the scene, so model and settings play no part.
    if (law == Law::Exact)
        return DescribeMix(scene).gains;
    const std::optional<PanGains> pan = PanLawGains(law, PanPosition(scene.relAngle));
    if (!pan)
        return std::nullopt;
    // One source: each channel gives half of it, (L + R) / 2.
    const double half = 0.5 * DistanceGain(model, scene.distance, settings);
    const double left = half * pan->left;
    const double right = half * pan->right;
    // Both inputs weigh alike in each output: Linear in the centre at distance gain 1 gives 0.5 *
    // 0.5 = 0.25 for all four.
    return MixGains{left, left, right, right};
}

void MixLawFrames(const MixGains& gains, float* frames, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Both samples are read before either is overwritten, since each output needs both.
        const double left = frames[2 * i];
        const double right = frames[2 * i + 1];
        frames[2 * i] = static_cast<float>(gains.leftFromLeft * left + gains.leftFromRight * right);
        frames[2 * i + 1] = static_cast<float>(gains.rightFromLeft * left + gains.rightFromRight * right);
    }
}
