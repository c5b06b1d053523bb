#pragma once

#include "audio/levelmeter.h"

#include <atomic>
#include <cstddef>

// What happens to the sound after the mix, on its way to the device: the master volume (with
// mute), the pause, and the level meters of what the user hears. The mix itself stays exact: at
// 0 dB the stage multiplies by exactly 1.
//
// The window thread sets the volume and the pause and reads the levels at any time; the audio
// thread reads the settings once per block. Each value is one atomic: no lock, no allocation.
class OutputStage {
public:
    // The master volume's range and steps, in decibels.
    static constexpr int kMinVolumeDb = -40;
    static constexpr int kMaxVolumeDb = 12;

    // Any thread. The gain that multiplies each sample: 1 for 0 dB, 0 for mute.
    void SetGain(float gain) noexcept { gain_.store(gain, std::memory_order_relaxed); }
    float Gain() const noexcept { return gain_.load(std::memory_order_relaxed); }
    // Any thread. While paused, the device plays silence and the music waits where it was.
    void SetPaused(bool paused) noexcept { paused_.store(paused, std::memory_order_relaxed); }
    bool Paused() const noexcept { return paused_.load(std::memory_order_relaxed); }
    LevelMeter& Meter() noexcept { return meter_; }

    // The audio thread, for each block after the mix: applies the gain, then measures the levels.
    // A change of gain is ramped across the block, so that it makes no click.
    void Finish(float* frames, std::size_t count, int sampleRate) noexcept;

private:
    std::atomic<float> gain_{1.0f};
    std::atomic<bool> paused_{false};
    LevelMeter meter_;
    float applied_ = 1.0f; // the audio thread's: the gain at the end of the last block
};

// The gain of a volume in decibels: 10^(db/20), exactly 1 at 0 dB.
float GainOfDb(int db);
