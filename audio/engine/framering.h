#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

// A ring of interleaved stereo float frames between one thread that writes and one that reads,
// without a lock: each side moves only its own count, and sees the other's with acquire order.
// Neither side waits or allocates once it is made.
//
// Clear is for a third thread, at a moment when neither side runs.
class FrameRing {
public:
    // Holds `capacity` frames, a power of two.
    explicit FrameRing(std::size_t capacity)
        : samples_(2 * capacity)
        , mask_(capacity - 1)
    {
    }

    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    std::size_t Capacity() const { return mask_ + 1; }

    // The writer's side: how many frames there is room for, and where the next `count` of them
    // (at most up to the end of the storage) go; Commit hands them to the reader.
    std::size_t Free() const
    {
        return Capacity()
               - (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }
    float* WritePlace(std::size_t& count)
    {
        const std::size_t at = written_.load(std::memory_order_relaxed) & mask_;
        count = std::min(Free(), Capacity() - at);
        return samples_.data() + 2 * at;
    }
    void Commit(std::size_t count)
    {
        written_.store(written_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // The reader's side: how many frames are there, and takes up to `count` of them into `out`.
    // Returns how many it took.
    std::size_t Available() const
    {
        return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
    }
    std::size_t Read(float* out, std::size_t count)
    {
        const std::size_t start = read_.load(std::memory_order_relaxed);
        count = std::min(count, written_.load(std::memory_order_acquire) - start);
        const std::size_t at = start & mask_;
        const std::size_t first = std::min(count, Capacity() - at);
        std::copy_n(samples_.data() + 2 * at, 2 * first, out);
        std::copy_n(samples_.data(), 2 * (count - first), out + 2 * first);
        read_.store(start + count, std::memory_order_release);
        return count;
    }

    // Drops every frame written and not read.
    void Clear() { read_.store(written_.load(std::memory_order_relaxed), std::memory_order_relaxed); }

private:
    static constexpr std::size_t kCacheLine = 64;

    std::vector<float> samples_;
    const std::size_t mask_;
    alignas(kCacheLine) std::atomic<std::size_t> written_{0}; // frames written since the start
    alignas(kCacheLine) std::atomic<std::size_t> read_{0};    // frames read since the start
};
