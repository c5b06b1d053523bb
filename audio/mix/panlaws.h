#pragma once

// The panning laws and distance models that game engines, browsers and mixing consoles use, as pure
// functions of a scene, for comparing them with the exact mix. Each law is described by the same
// four gains as the exact mix (audio/mix/mixgains.h), so that balance and level read alike for all
// of them, and applied to a block by MixLawFrames. docs/laws.md gives every formula, where it comes
// from and why its constants are what they are.

#include "audio/mix/mixgains.h"
#include "scene/scene.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The mixes a scene can be heard through: the program's own two, then the pan laws.
enum class Law {
    Exact,         // the exact mix (audio/mix/spatialdsp.h)
    Binaural,      // the binaural mix (audio/mix/binauralmix.h): filters, so no four gains say it
    ConstantPower, // sine/cosine: -3 dB each side at the centre, the power constant everywhere
    Compromise,    // the -4.5 dB law: the geometric mean of the constant-power and linear laws
    Linear,        // the -6 dB law: the amplitudes add up to 1 everywhere
};

inline constexpr Law kLaws[] = {Law::Exact, Law::Binaural, Law::ConstantPower, Law::Compromise, Law::Linear};

// How a law's level falls with distance: the clamped models of OpenAL 1.1, whose formulas the Web
// Audio API's PannerNode shares (it clamps inverse and exponential only at the reference).
enum class DistanceModel {
    Inverse,     // ref / (ref + rolloff (d - ref))
    Linear,      // 1 - rolloff (d - ref) / (max - ref), never below 0
    Exponential, // (d / ref)^-rolloff
};

inline constexpr DistanceModel kDistanceModels[] = {DistanceModel::Inverse, DistanceModel::Linear,
                                                    DistanceModel::Exponential};

// What most game engines do with a sound placed in a scene.
inline constexpr Law kDefaultLaw = Law::ConstantPower;
inline constexpr DistanceModel kDefaultDistanceModel = DistanceModel::Inverse;

// The names a command line uses, and back; a name not listed gives nothing.
const char* LawName(Law law);
std::optional<Law> ParseLaw(std::string_view name);
const char* DistanceModelName(DistanceModel model);
std::optional<DistanceModel> ParseDistanceModel(std::string_view name);

// Every name, one a line, in the order of kLaws or kDistanceModels.
std::string LawList();
std::string DistanceModelList();

// The distances of the distance models, in the scene's units (pixels / 20). Reference: where the
// exact mix's level step passes the music unchanged (it divides by distance / 2), so that beyond it
// the inverse model and that step agree. Max: the diagonal of the field (the window's client area,
// 411 by 304 pixels), farther than any two sprites get.
inline constexpr double kLawReferenceDistance = 2.0;
inline constexpr double kLawMaxDistance = 25.560565330211303; // hypot(411, 304) / 20

struct DistanceSettings {
    double reference = kLawReferenceDistance;
    double max = kLawMaxDistance;
    double rolloff = 1.0;
};

// The gain of a distance, with the distance clamped to [reference, max].
double DistanceGain(DistanceModel model, double distance, const DistanceSettings& settings = {});

// Where the speakers sit between the two sides for a bearing in degrees (RelAngle): -sin(bearing),
// -1 hard left (90), +1 hard right (270), 0 ahead (0) and behind (180). Front and back mirror each
// other, as they do between two loudspeakers.
double PanPosition(double bearingDegrees);

// A pan law's two gains for a position in [-1, 1] (beyond it, clamped); nothing for the exact and
// binaural mixes, which are not pan laws.
struct PanGains {
    double left;
    double right;
};
std::optional<PanGains> PanLawGains(Law law, double position);

// The four gains of a scene heard through a law. A pan law hears the music as one source: its two
// channels averaged, (L + R) / 2, then panned by the bearing and scaled by the distance model. The
// exact mix gives its own measured gains (MeasureGains; it has its own distance step, so the model
// plays no part). The binaural mix filters the sound, so no four gains describe it: nothing.
std::optional<MixGains> LawGains(Law law, DistanceModel model, const SceneValues& scene,
                                 const DistanceSettings& settings = {});

// Applies four gains to `count` interleaved stereo frames in place: left' = leftFromLeft L +
// leftFromRight R, right' = rightFromLeft L + rightFromRight R, each worked out in double, then
// rounded to float. Allocates nothing, takes no lock: it runs on the audio thread.
void MixLawFrames(const MixGains& gains, float* frames, std::size_t count);
