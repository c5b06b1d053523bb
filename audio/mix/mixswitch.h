#pragma once

// The mix that playback hears, exact or binaural, switched while the music plays.
//
// It is the mixing stage of the engine's mixer (audio/engine/mixer.h): every block of the music goes
// through it, on the audio thread for the window and on the rendering thread for a render. It mixes the block
// with SpatialDSP (audio/mix/spatialdsp.h), the exact mix, or with a BinauralMix (audio/mix/binauralmix.h),
// as another thread asks. A switch is a cross-fade of kCrossFadeFrames (audio/mix/mixcrossfade.h): for the
// blocks of the fade both mixes render the block, each from its own copy, from one reading of the scene, and
// the two are blended. Asked back before a fade is over, it turns round from where it is, so the gains never
// step.
//
// The exact mix alone is SpatialDSP on the block, to the bit; without a BinauralMix it is all
// there is.

#include "scene/scene.h"

#include <atomic>
#include <cstddef>
#include <vector>

class BinauralMix;

class MixSwitch {
public:
    // `scene` is read on the audio thread, once per block; it must outlive the mixing. Allocates
    // what a fade needs. With `binauralFirst` and a BinauralMix, the binaural mix is asked for and
    // heard from the first block, without a fade (a render's); otherwise the exact one is.
    explicit MixSwitch(const Scene& scene, BinauralMix* binaural = nullptr, bool binauralFirst = false);

    // The binaural mix to switch to, which must outlive the mixing; nullptr: none. At any time,
    // also while the audio thread mixes: it takes the mix, made on another thread, at the start of
    // its next block. Set to nullptr only while no audio thread mixes through the switch.
    void SetBinauralMix(BinauralMix* binaural) { binaural_.store(binaural, std::memory_order_release); }

    MixSwitch(const MixSwitch&) = delete;
    MixSwitch& operator=(const MixSwitch&) = delete;

    // Any thread: asks for the binaural mix or the exact one. The audio thread reads the wish at
    // the start of each block. Without a BinauralMix the exact mix stays.
    void AskBinaural(bool binaural) { binauralAsked_.store(binaural, std::memory_order_relaxed); }
    bool BinauralAsked() const { return binauralAsked_.load(std::memory_order_relaxed); }

    // The audio thread: mixes `count` interleaved stereo float frames in place. Takes no lock
    // (but OpenAL Soft's own, see audio/mix/binauralmix.h) and allocates nothing. True when the
    // binaural mix was heard in the block, alone or in a fade.
    bool Mix(float* frames, std::size_t count);

private:
    void MixExact(const Scene& scene, float* frames, std::size_t count);

    const Scene& scene_;
    std::atomic<BinauralMix*> binaural_;
    std::atomic<bool> binauralAsked_;

    // The audio thread's own.
    bool binauralIn_;              // the mix heard, or fading in, is the binaural one
    std::size_t fadeAt_;           // frames into the fade towards it; kCrossFadeFrames and on: none
    std::vector<float> fadingOut_; // a copy of a fade's frames, for the mix that fades out
};
