#include "audio/mix/mixswitch.h"

#include "audio/mix/binauralmix.h"
#include "audio/mix/mixcrossfade.h"
#include "audio/mix/spatialdsp_block.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

constexpr double kNoGain = std::numeric_limits<double>::quiet_NaN();

bool IsPanLaw(Law law)
{
    return law != Law::Exact && law != Law::Binaural;
}

} // namespace

MixSwitch::MixSwitch(const Scene& scene, BinauralMix* binaural, MixChoice first)
    : scene_(scene)
    , binaural_(binaural)
    , lawAsked_(first.law == Law::Binaural ? Law::Exact : first.law)
    , binauralAsked_(first.law == Law::Binaural)
    , modelAsked_(first.model)
    , matchAsked_(first.matchLoudness)
    , fadeAt_(kCrossFadeFrames)
    , fadingOut_(2 * kCrossFadeFrames)
    , music_(kMusicSampleRate)
    , binauralPower_(kMusicSampleRate)
    , binauralTarget_(kMusicSampleRate)
{
    in_ = {Wanted(binaural), kNoGain};
    out_ = in_;
}

MixSwitch::MixSwitch(const Scene& scene, BinauralMix* binaural, bool binauralFirst)
    : MixSwitch(scene, binaural, MixChoice{binauralFirst ? Law::Binaural : Law::Exact})
{
}

void MixSwitch::AskLaw(Law law)
{
    if (law == Law::Binaural) {
        AskBinaural(true);
        return;
    }
    lawAsked_.store(law, std::memory_order_relaxed);
    AskBinaural(false);
}

// Inlined where it is called, once per block: a call returns the choice through memory, and reads
// it back wider than it was written, which costs the audio thread a stall on each block.
inline MixChoice MixSwitch::Wanted(const BinauralMix* binauralMix) const
{
    MixChoice wanted = Asked();
    if (wanted.law == Law::Binaural && !binauralMix)
        wanted.law = lawAsked_.load(std::memory_order_relaxed);
    if (!IsPanLaw(wanted.law))
        wanted.model = kDefaultDistanceModel;
    if (wanted.law == Law::Exact)
        wanted.matchLoudness = false;
    return wanted;
}

void MixSwitch::MixPlain(const MixChoice& choice, BinauralMix* binauralMix, const SceneValues& scene,
                         float* frames, std::size_t count)
{
    switch (choice.law) {
    case Law::Exact: {
        // What SpatialDSP does with the block.
        Scene block;
        StoreScene(block, scene);
        MixSceneBlock(block, frames, static_cast<std::uint32_t>(count * kStereoFrameBytes), WidestMixPath());
        return;
    }
    case Law::Binaural: {
        Scene block;
        StoreScene(block, scene);
        binauralMix->Render(block, frames, count);
        return;
    }
    case Law::ConstantPower:
    case Law::Compromise:
    case Law::Linear:
        if (const std::optional<MixGains> gains = LawGains(choice.law, choice.model, scene))
            MixLawFrames(*gains, frames, count);
        return;
    }
}

void MixSwitch::MeasureBinaural(const SceneValues& scene, const float* frames, std::size_t count)
{
    // Measured afresh each time the binaural mix comes back: the scene may have changed since.
    // The exact mix's power is worked out for the same blocks, so that a loud or a quiet moment of
    // the music weighs alike on both.
    if (!binauralMeasured_ && !binauralMeasuring_) {
        binauralPower_.Reset();
        binauralTarget_.Reset();
    }
    binauralPower_.Add(frames, count);
    binauralTarget_.Add(MixedPower(DescribeMix(scene).gains, music_.Last()), count);
    binauralMeasuring_ = true;
}

void MixSwitch::Match(Heard& heard, const SceneValues& scene, float* frames, std::size_t count)
{
    if (heard.choice.law == Law::Exact)
        return;
    double gain = 1.0;
    if (heard.choice.matchLoudness) {
        const Covariance music = music_.Mean();
        if (heard.choice.law == Law::Binaural) {
            gain = MatchingGain(binauralTarget_.Mean(), binauralPower_.Mean());
        } else if (const std::optional<MixGains> gains =
                       LawGains(heard.choice.law, heard.choice.model, scene)) {
            gain = MatchingGain(MixedPower(DescribeMix(scene).gains, music), MixedPower(*gains, music));
        }
    }
    RampGain(frames, count, std::isnan(heard.gain) ? gain : heard.gain, gain);
    heard.gain = gain;
}

void MixSwitch::Render(Heard& heard, BinauralMix* binauralMix, const SceneValues& scene, float* frames,
                       std::size_t count)
{
    MixPlain(heard.choice, binauralMix, scene, frames, count);
    if (heard.choice.law == Law::Binaural)
        MeasureBinaural(scene, frames, count);
    Match(heard, scene, frames, count);
}

bool MixSwitch::Mix(float* frames, std::size_t count)
{
    if (followMusic_)
        music_.Add(frames, count);
    binauralMeasuring_ = false;

    BinauralMix* const binauralMix = binaural_.load(std::memory_order_acquire);
    const MixChoice wanted = Wanted(binauralMix);
    if (wanted != in_.choice) {
        if (fadeAt_ >= kCrossFadeFrames) {
            out_ = in_;
            in_ = {wanted, kNoGain};
            fadeAt_ = 0;
        } else if (wanted == out_.choice) {
            // A fade half done turns round where it is: the gain of the mix coming back is what it had.
            std::swap(in_, out_);
            fadeAt_ = kCrossFadeFrames - fadeAt_;
        }
        // Otherwise the fade under way ends first; the next block starts the one asked for.
    }

    // One reading of the scene for the whole block, and for both mixes of a fade.
    const SceneValues scene = ReadScene(scene_);
    if (fadeAt_ >= kCrossFadeFrames) {
        if (in_.choice.law == Law::Exact)
            MixPlain(in_.choice, binauralMix, scene, frames, count); // to the bit, SpatialDSP
        else
            Render(in_, binauralMix, scene, frames, count);
        binauralMeasured_ = binauralMeasuring_;
        return in_.choice.law == Law::Binaural;
    }

    // The mix fading in renders the whole block, so that it goes on from there; the one fading out
    // only the fade's frames, from its own copy. Two choices of one mix that differ in their gain
    // alone (the binaural mix, matched or not) share its rendering.
    const std::size_t fading = std::min(count, kCrossFadeFrames - fadeAt_);
    const bool shared = in_.choice.law == out_.choice.law && in_.choice.model == out_.choice.model;
    if (shared) {
        MixPlain(in_.choice, binauralMix, scene, frames, count);
        if (in_.choice.law == Law::Binaural)
            MeasureBinaural(scene, frames, count);
        std::copy_n(frames, 2 * fading, fadingOut_.data());
        Match(in_, scene, frames, count);
        Match(out_, scene, fadingOut_.data(), fading);
    } else {
        std::copy_n(frames, 2 * fading, fadingOut_.data());
        Render(in_, binauralMix, scene, frames, count);
        Render(out_, binauralMix, scene, fadingOut_.data(), fading);
    }
    CrossFadeFrames(fadingOut_.data(), frames, frames, fading, fadeAt_, kCrossFadeFrames);
    fadeAt_ += fading;
    binauralMeasured_ = binauralMeasuring_;
    return in_.choice.law == Law::Binaural || out_.choice.law == Law::Binaural;
}
