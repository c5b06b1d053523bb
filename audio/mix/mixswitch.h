#pragma once

// The mix that playback hears, switched while the music plays: the exact mix, the binaural one, or
// one of the pan laws (audio/mix/panlaws.h) with a distance model.
//
// It is the mixing stage of the engine's pipeline (audio/engine/blockpipeline.h): every block of the music
// goes through it, on the audio thread for the window and on the rendering thread for a render. It mixes the
// block with SpatialDSP (audio/mix/spatialdsp.h), the exact mix, with a BinauralMix
// (audio/mix/binauralmix.h), or with a law's four gains (MixLawFrames), as another thread asks. A switch is a
// cross-fade of kCrossFadeFrames (audio/mix/mixcrossfade.h): for the blocks of the fade both mixes render the
// block, each from its own copy, from one reading of the scene, and the two are blended. Asked back before a
// fade is over, it turns round from where it is, so the gains never step; asked for a third mix meanwhile, it
// finishes the fade under way first (a fade at most later).
//
// Every mix but the exact one is matched in loudness to the exact mix unless asked not to be
// (audio/mix/loudnessmatch.h): its output gets the gain that brings its K-weighted power to the
// exact mix's for the scene and the music. A change of the distance model or of the matching is
// a cross-fade too.
//
// The exact mix alone is SpatialDSP on the block, to the bit; without a BinauralMix, asking for the
// binaural mix leaves the law asked for before.

#include "audio/mix/loudnessmatch.h"
#include "audio/mix/panlaws.h"
#include "scene/scene.h"

#include <atomic>
#include <cstddef>
#include <vector>

class BinauralMix;

// What is to be heard: the mix or law, the distance model of a pan law, and whether its loudness is
// matched to the exact mix's.
struct MixChoice {
    Law law = Law::Exact;
    DistanceModel model = kDefaultDistanceModel;
    bool matchLoudness = true;

    bool operator==(const MixChoice&) const = default;
};

class MixSwitch {
public:
    // `scene` is read on the audio thread, once per block; it must outlive the mixing. Allocates
    // what a fade needs. `first` is asked for and heard from the first block, without a fade (a
    // render's); the binaural mix only with a BinauralMix, the exact one otherwise.
    MixSwitch(const Scene& scene, BinauralMix* binaural, MixChoice first);
    explicit MixSwitch(const Scene& scene, BinauralMix* binaural = nullptr, bool binauralFirst = false);

    // The binaural mix to switch to, which must outlive the mixing; nullptr: none. At any time,
    // also while the audio thread mixes: it takes the mix, made on another thread, at the start of
    // its next block. Set to nullptr only while no audio thread mixes through the switch.
    void SetBinauralMix(BinauralMix* binaural) { binaural_.store(binaural, std::memory_order_release); }

    MixSwitch(const MixSwitch&) = delete;
    MixSwitch& operator=(const MixSwitch&) = delete;

    // Any thread: what to hear. The audio thread reads the wishes at the start of each block.
    // AskLaw(Law::Binaural) is AskBinaural(true); any other law ends the binaural mix. Asking the
    // binaural mix off goes back to the law asked for before it.
    void AskLaw(Law law);
    Law LawAsked() const
    {
        return BinauralAsked() ? Law::Binaural : lawAsked_.load(std::memory_order_relaxed);
    }
    void AskBinaural(bool binaural) { binauralAsked_.store(binaural, std::memory_order_relaxed); }
    bool BinauralAsked() const { return binauralAsked_.load(std::memory_order_relaxed); }
    void AskDistanceModel(DistanceModel model) { modelAsked_.store(model, std::memory_order_relaxed); }
    DistanceModel DistanceModelAsked() const { return modelAsked_.load(std::memory_order_relaxed); }
    void AskLoudnessMatch(bool match) { matchAsked_.store(match, std::memory_order_relaxed); }
    bool LoudnessMatchAsked() const { return matchAsked_.load(std::memory_order_relaxed); }

    // Before the mixing starts: whether the music's loudness is followed, as a law switched to
    // is matched from its first block by it. A switch that only ever plays the exact mix (a
    // render of it) need not: the exact mix is never matched.
    void FollowMusicLoudness(bool follow) { followMusic_ = follow; }
    MixChoice Asked() const { return {LawAsked(), DistanceModelAsked(), LoudnessMatchAsked()}; }

    // The audio thread: mixes `count` interleaved stereo float frames in place. Takes no lock
    // (but OpenAL Soft's own, see audio/mix/binauralmix.h) and allocates nothing. True when the
    // binaural mix was heard in the block, alone or in a fade.
    bool Mix(float* frames, std::size_t count);

private:
    // A mix heard, with the gain its loudness matching gave it at the end of the last block.
    struct Heard {
        MixChoice choice;
        double gain; // NaN: none yet, start at the one worked out
    };

    // What the audio thread is to hear now: the wishes, with what plays no part in a mix left at
    // its default, so that changing it makes no fade.
    MixChoice Wanted(const BinauralMix* binauralMix) const;
    // The mix of `heard` without its matching gain.
    void MixPlain(const MixChoice& choice, BinauralMix* binauralMix, const SceneValues& scene, float* frames,
                  std::size_t count);
    // Its matching gain, ramped in from the last block's; none for the exact mix or when unmatched.
    void Match(Heard& heard, const SceneValues& scene, float* frames, std::size_t count);
    // The mix whole: MixPlain, then Match, measuring the binaural mix on the way.
    void Render(Heard& heard, BinauralMix* binauralMix, const SceneValues& scene, float* frames,
                std::size_t count);
    void MeasureBinaural(const SceneValues& scene, const float* frames, std::size_t count);

    const Scene& scene_;
    std::atomic<BinauralMix*> binaural_;
    std::atomic<Law> lawAsked_;
    std::atomic<bool> binauralAsked_;
    std::atomic<DistanceModel> modelAsked_;
    std::atomic<bool> matchAsked_;
    bool followMusic_ = true;

    // The audio thread's own.
    Heard in_;                       // the mix heard, or fading in
    Heard out_;                      // the mix fading out
    std::size_t fadeAt_;             // frames into the fade towards in_; kCrossFadeFrames and on: none
    std::vector<float> fadingOut_;   // a copy of a fade's frames, for the mix that fades out
    MusicCovariance music_;          // the music as decoded, for the matching
    OutputPower binauralPower_;      // the binaural mix's output, for its matching
    SlowMean binauralTarget_;        // the exact mix's power over the same blocks
    bool binauralMeasured_ = false;  // the binaural mix was measured in the last block
    bool binauralMeasuring_ = false; // ... and is in this one
};
