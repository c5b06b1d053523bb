#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// What an output keeps ahead of what is heard starts small and grows when the sound runs dry: a
// listener prefers a change heard a few milliseconds later to a click.
//
// The sound runs dry when the device's callback comes later than what is kept ahead would last:
// the server asks for the next period only once there is room for it, so a request that comes
// late means the server had nothing left to play (whoever was held back, the program or the
// server). Each such callback is counted; the device is then opened again as many steps up as
// would have kept ahead through the longest such wait (at least one), where each step doubles what
// is kept ahead (the latency asked of PulseAudio, or the period on PipeWire's own protocol), up to
// kMaxLatencySteps.
inline constexpr int kMaxLatencySteps = 3;

// Counts the callbacks that came later than what is kept ahead would last. Called on the device's
// thread at each callback; armed from the window's or the layer's thread. The first second after
// the device starts or resumes is not judged: a sink that has been idle wakes slowly.
class LateCallbackWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSettling{1000};

    explicit LateCallbackWatch(std::chrono::microseconds keptAhead)
        : keptAheadNs_(std::chrono::nanoseconds(keptAhead).count())
    {
    }

    // From the start or a resume on, after the settling time.
    void Arm(Clock::time_point now) { judgedFromNs_.store(Ns(now + kSettling), std::memory_order_relaxed); }

    void Called(Clock::time_point now)
    {
        const std::int64_t at = Ns(now);
        const std::int64_t last = lastNs_;
        lastNs_ = at;
        if (last != 0 && at >= judgedFromNs_.load(std::memory_order_relaxed) && at - last > keptAheadNs_) {
            late_.fetch_add(1, std::memory_order_relaxed);
            if (at - last > longestLateNs_.load(std::memory_order_relaxed))
                longestLateNs_.store(at - last, std::memory_order_relaxed);
        }
    }

    std::uint64_t Late() const { return late_.load(std::memory_order_relaxed); }

    // The longest time between two callbacks that counted as late; 0 while none has.
    std::chrono::nanoseconds LongestLate() const
    {
        return std::chrono::nanoseconds(longestLateNs_.load(std::memory_order_relaxed));
    }

    std::chrono::nanoseconds KeptAhead() const { return std::chrono::nanoseconds(keptAheadNs_); }

private:
    static std::int64_t Ns(Clock::time_point at)
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    }

    std::int64_t keptAheadNs_;
    std::atomic<std::int64_t> judgedFromNs_{INT64_MAX};
    std::int64_t lastNs_ = 0; // the device's thread's own
    std::atomic<std::uint64_t> late_{0};
    std::atomic<std::int64_t> longestLateNs_{0}; // written by the device's thread alone
};

// How many steps up a device must go to keep ahead through a wait as long as `late`, when it kept
// `keptAhead` ahead: each step doubles what is kept, and at least one is taken. One wait tells how
// far to go, so that the sound need not run dry again at each step on the way (each step opens the
// device again, itself a gap).
inline int StepsToKeepAhead(std::chrono::nanoseconds late, std::chrono::nanoseconds keptAhead)
{
    int steps = 1;
    while (steps < 30 && (keptAhead.count() << steps) < late.count())
        ++steps;
    return steps;
}
