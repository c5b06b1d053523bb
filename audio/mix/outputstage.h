#pragma once

#include "audio/mix/levelmeter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// What happens to the sound after the mix, on its way to the device: the master volume (with
// mute), the pause, the hard clip to full scale, and the level meters of what the user hears. The
// mix itself stays exact: at 0 dB the stage multiplies by exactly 1, and a sample within full
// scale passes the clip as it is. Muted or paused, the stage writes zeros, whatever the mix held.
//
// A render to a float file (export/wavexport.h) ends in a stage of its own for a file: there a
// sample beyond full scale stays as the mix made it, since the file holds it, and nothing is
// measured. Both mixes give finite samples (the exact one from the music's guarded samples, the
// binaural one by its own guard), so what the file gets is finite too.
//
// The window thread sets the volume and the pause and reads the levels at any time; the audio
// thread reads the settings once per block. Each value is one atomic: no lock, no allocation.
class OutputStage {
public:
    // The master volume's range, in decibels (the window's keys step through it 1 dB at a time).
    static constexpr int kMinVolumeDb = -40;
    static constexpr int kMaxVolumeDb = 12;

    // Where what leaves the stage goes.
    enum class Target {
        Device, // clipped to full scale, and measured
        File,   // a float file: not clipped, not measured
    };

    explicit OutputStage(Target target = Target::Device) noexcept
        : target_(target)
    {
    }

    // Any thread. The gain that multiplies each sample: 1 for 0 dB, 0 for mute.
    void SetGain(float gain) noexcept { gain_.store(gain, std::memory_order_relaxed); }
    float Gain() const noexcept { return gain_.load(std::memory_order_relaxed); }
    // Any thread. While paused, the device plays silence and the music waits where it was.
    void SetPaused(bool paused) noexcept { paused_.store(paused, std::memory_order_relaxed); }
    bool Paused() const noexcept { return paused_.load(std::memory_order_relaxed); }
    LevelMeter& Meter() noexcept { return meter_; }

    // Any thread: the samples that the clip has changed since the program started (the output's
    // rule of audio/common/samplesanitiser.h: beyond full scale, or not a number); none for a file.
    std::uint64_t ClippedSamples() const noexcept { return clipped_.load(std::memory_order_relaxed); }

    // The audio thread, for each block after the mix: applies the gain, clips to full scale, then
    // measures the levels. A change of gain is ramped across the block, so that it makes no click.
    // What leaves it is finite and within [-1, 1]; for a file, the gain alone applies.
    void Finish(float* frames, std::size_t count, int sampleRate) noexcept;

private:
    const Target target_;
    std::atomic<float> gain_{1.0f};
    std::atomic<bool> paused_{false};
    std::atomic<std::uint64_t> clipped_{0};
    LevelMeter meter_;
    float applied_ = 1.0f; // the audio thread's: the gain at the end of the last block
};

// The gain of a volume in decibels: 10^(db/20), exactly 1 at 0 dB.
float GainOfDb(int db);
