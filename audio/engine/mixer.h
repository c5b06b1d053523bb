#pragma once

#include "audio/device/outputdevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class MixSwitch;
class MusicChannel;
class MusicQueue;
class OutputStage;

// How the mixing went, written by the audio thread and read by any other: each value stands
// alone, so relaxed order serves. One audio thread writes at a time (a device opened again
// after a loss starts its thread after the old one has been joined).
struct MixTiming {
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::int64_t> longestNs{0};            // from start to end, on the clock
    std::atomic<std::int64_t> longestCpuNs{0};         // the audio thread's own processor time
    std::atomic<std::uint64_t> overQuarter{0};         // blocks whose processor time passed a quarter period
    std::atomic<std::uint64_t> underruns{0};           // blocks for which the decoder was late
    std::atomic<std::uint64_t> underrunFrames{0};      // their frames that played silence
    std::atomic<std::uint64_t> binauralBlocks{0};      // blocks that the binaural mix was heard in
    std::atomic<std::int64_t> longestBinauralNs{0};    // the longest of them, on the clock
    std::atomic<std::int64_t> longestBinauralCpuNs{0}; // and in processor time

    void Reset();
};

// What the output device plays (its BlockSource): for every block it asks for, the decoded music
// taken from the queue and handed right then to the music's DSP chain, and then to the mix switch
// if there is one (audio/mix/mixswitch.h); the mixing reads the scene of that moment. Or silence.
// Where the decoder has fallen behind, the frames it has not decoded yet play as silence and are
// counted; none of the music is skipped, it comes in the blocks after. Then the output stage, when
// there is one, sets the volume and measures the levels; while it is paused, silence plays and the
// queue is left alone.
class Mixer final : public BlockSource {
public:
    Mixer(MusicQueue& queue, MixTiming& timing)
        : queue_(queue)
        , timing_(timing)
    {
    }

    // Changed by the thread that drives the audio layer only with the device's lock held, or while
    // there is no device.
    MusicChannel* music = nullptr; // its DSP chain runs on each block
    MixSwitch* mix = nullptr;      // mixes each block after the chain, exact or binaural
    bool playing = false;
    bool floatDsp = false;
    int sampleRate = 0;
    OutputStage* stage = nullptr; // after the mix: volume, pause and the meters; none for a render

    // Plays `channel` from now on, in float samples at `rate`, through `mixSwitch` where there is
    // one: the whole wiring, for a mixer driven without the layer (the tests, the benchmarks).
    void PlayFloat(MusicChannel& channel, int rate, MixSwitch* mixSwitch = nullptr)
    {
        music = &channel;
        mix = mixSwitch;
        floatDsp = true;
        sampleRate = rate;
        playing = true;
    }

    // On the audio thread. Takes no lock and allocates nothing.
    void RenderBlock(float* frames, std::size_t count) override;

private:
    MusicQueue& queue_;
    MixTiming& timing_;
};
