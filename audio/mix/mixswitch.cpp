#include "audio/mix/mixswitch.h"

#include "audio/mix/binauralmix.h"
#include "audio/mix/mixcrossfade.h"
#include "audio/mix/spatialdsp_block.h"

#include <algorithm>
#include <cstdint>

MixSwitch::MixSwitch(const Scene& scene, BinauralMix* binaural, bool binauralFirst)
    : scene_(scene)
    , binaural_(binaural)
    , binauralAsked_(binauralFirst)
    , binauralIn_(binauralFirst && binaural)
    , fadeAt_(kCrossFadeFrames)
    , fadingOut_(2 * kCrossFadeFrames)
{
}

// What SpatialDSP does with the block.
void MixSwitch::MixExact(const Scene& scene, float* frames, std::size_t count)
{
    MixSceneBlock(scene, frames, static_cast<std::uint32_t>(count * kStereoFrameBytes), WidestMixPath());
}

bool MixSwitch::Mix(float* frames, std::size_t count)
{
    BinauralMix* const binauralMix = binaural_.load(std::memory_order_acquire);
    const bool binaural = binauralMix && BinauralAsked();
    if (binaural != binauralIn_) {
        // A fade half done turns round where it is: the gain of the mix coming back is what it had.
        fadeAt_ = fadeAt_ < kCrossFadeFrames ? kCrossFadeFrames - fadeAt_ : 0;
        binauralIn_ = binaural;
    }

    if (fadeAt_ >= kCrossFadeFrames) {
        if (binauralIn_)
            binauralMix->Render(scene_, frames, count);
        else
            MixExact(scene_, frames, count);
        return binauralIn_;
    }

    // Both mixes, from one reading of the scene. The mix fading in renders the whole block, so
    // that it goes on from there; the one fading out only the fade's frames, from its own copy.
    Scene scene;
    StoreScene(scene, ReadScene(scene_));

    const std::size_t fading = std::min(count, kCrossFadeFrames - fadeAt_);
    std::copy_n(frames, 2 * fading, fadingOut_.data());
    if (binauralIn_) {
        binauralMix->Render(scene, frames, count);
        MixExact(scene, fadingOut_.data(), fading);
    } else {
        MixExact(scene, frames, count);
        binauralMix->Render(scene, fadingOut_.data(), fading);
    }
    CrossFadeFrames(fadingOut_.data(), frames, frames, fading, fadeAt_, kCrossFadeFrames);
    fadeAt_ += fading;
    return true;
}
