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
    // The music's clock: the frames of music mixed since it started (or started again from its
    // beginning), stored after each block. A change that the window makes to the scene now is
    // heard from this frame on, or from the next block's first frame if the audio thread has just
    // read the scene for a block. Set to 0 by the driving thread while the pipeline does not play.
    std::atomic<std::uint64_t> musicFrames{0};

    void Reset();
};

// The one road of the sound, a block at a time: the decoded music, handed right then to the mix
// switch if there is one (audio/mix/mixswitch.h), which reads the scene of that moment; then the
// output stage, when there is one: the volume, the clip and the meters. Or silence. The output
// device pulls its blocks from it (it is the device's BlockSource), and so does a render to a file
// (export/wavexport.h), which thus writes what the window plays.
//
// The device's pipeline takes the decoded frames from the queue, which the decoding thread fills
// ahead: where the decoder has fallen behind, the frames it has not decoded yet play as silence
// and are counted; none of the music is skipped, it comes in the blocks after. While the stage is
// paused, silence plays and the queue is left alone. A render's pipeline decodes each block itself,
// on the thread that pulls it: the decoder is read in the same pieces (MusicChannel::Decode), so
// the music is the same to the bit.
class BlockPipeline final : public BlockSource {
public:
    // The device's: frames from `queue`, the figures of each block into `timing`.
    BlockPipeline(MusicQueue& queue, MixTiming& timing)
        : queue_(&queue)
        , timing_(&timing)
    {
    }

    // A render's: frames decoded from `music` as each block is pulled; no figures.
    explicit BlockPipeline(MusicChannel& music)
        : music_(&music)
    {
    }

    // Changed by the thread that drives the audio layer only with the device's lock held, or while
    // there is no device.
    MixSwitch* mix = nullptr; // mixes each block, exact or binaural
    bool playing = false;
    int sampleRate = 0;
    OutputStage* stage = nullptr; // after the mix: volume, pause, clip and the meters

    // Plays from now on at `rate`, through `mixSwitch` where there is one: the whole wiring, for a
    // pipeline driven without the layer (a render, the tests, the benchmarks).
    void Play(int rate, MixSwitch* mixSwitch = nullptr)
    {
        mix = mixSwitch;
        sampleRate = rate;
        playing = true;
    }

    // Writes the next block of `count` frames into `frames`. Returns the frames of music in it,
    // the rest being silence: fewer than `count` where the decoding thread was late or music that
    // does not loop has ended, none while nothing plays or the stage is paused. Takes no lock and
    // allocates nothing of its own (a render's decoder may, where a looping module starts again:
    // MusicChannel::Decode).
    std::size_t Pull(float* frames, std::size_t count);

    // On the audio thread: Pull for the device.
    void RenderBlock(float* frames, std::size_t count) override { Pull(frames, count); }

private:
    struct Pulled {
        std::size_t music;
        bool binaural; // the binaural mix was heard in the block
    };
    Pulled MixBlock(float* frames, std::size_t count);
    std::size_t TakeMusic(float* frames, std::size_t count);

    MusicQueue* queue_ = nullptr;   // the device's
    MixTiming* timing_ = nullptr;   // the device's
    MusicChannel* music_ = nullptr; // a render's
};
