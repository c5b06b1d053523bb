#pragma once

#include <atomic>
#include <cstddef>

// The levels of what the user hears, measured on the audio thread and read on the window thread.
//
// The audio thread measures every block it plays (Measure); the window reads on a timer (Take).
// No lock: each value is one atomic. The peak is the largest magnitude since the last Take, kept
// with an atomic maximum on one side and taken with an exchange on the other, so no block's peak
// is lost between two reads. The RMS is a running one, averaged over about 300 ms as sound level
// meters do, and published as it stands after each block.

struct ChannelLevel {
    float peak = 0.0f; // largest magnitude, 1.0 at full scale
    float rms = 0.0f;
};

struct StereoLevel {
    ChannelLevel left;
    ChannelLevel right;
};

class LevelMeter {
public:
    // How long the running RMS averages over (its time constant).
    static constexpr double kRmsSeconds = 0.3;

    // Audio thread: one block of interleaved stereo frames at `sampleRate`. Allocates nothing, takes
    // no lock.
    void Measure(const float* frames, std::size_t count, int sampleRate) noexcept;

    // Window thread: the peaks since the last Take and the running RMS of each channel.
    StereoLevel Take() noexcept;

    // Window thread: forgets everything measured, as for silence from now on.
    void Reset() noexcept;

private:
    struct Channel {
        std::atomic<float> peak{0.0f};       // written by both threads, with atomic read-modify-writes
        std::atomic<float> meanSquare{0.0f}; // written by the audio thread only
    };
    static_assert(std::atomic<float>::is_always_lock_free);

    Channel left_;
    Channel right_;
};
