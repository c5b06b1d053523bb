#pragma once

#include <atomic>
#include <chrono>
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

// The meter as it is shown: the peak bar falls back at a steady rate rather than at once, and a
// mark stays at the highest recent peak for a short hold before it falls too. Decibels, on the
// window thread.
class MeterDisplay {
public:
    static constexpr double kFloorDb = -60.0; // the bottom of the scale: silence shows here
    static constexpr double kFallDbPerSecond = 24.0;
    static constexpr std::chrono::milliseconds kHold{1000};

    struct Shown {
        double peakDb = kFloorDb;
        double rmsDb = kFloorDb;
        double holdDb = kFloorDb;
    };

    // A new reading, `elapsed` after the last one.
    Shown Update(const ChannelLevel& level, std::chrono::milliseconds elapsed);

    // Down to the floor at once.
    void Reset() { *this = MeterDisplay(); }

private:
    Shown shown_;
    std::chrono::milliseconds heldFor_{0};
};

// 20 log10 of a magnitude, never below the meter's floor.
double LevelDb(float magnitude);
