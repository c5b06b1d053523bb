/*
 * Renders one block of interleaved stereo sound and, where the pipeline has a MixTiming, measures
 * what the block cost. Pull calls MixBlock, which gets the frames through TakeMusic, then hands
 * the same buffer to the mix switch and to the stage, and reports how many frames were music. A
 * timed Pull divides by sampleRate, so the rate must be set before the first block.
 */
#include "audio/engine/blockpipeline.h"

#include "audio/decode/musicchannel.h"
#include "audio/engine/musicqueue.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/outputstage.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include <algorithm>
#include <chrono>

namespace {

// The processor time this thread has used. Unlike the clock, it leaves out the time the thread
// waited while others ran.
std::int64_t ThreadCpuNs()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](FILETIME t) {
        // The high half is widened before the shift: shifting a 32-bit value by 32 is undefined.
        return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return 100 * (ticks(kernel) + ticks(user)); // in units of 100 ns
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
}

void KeepLongest(std::atomic<std::int64_t>& longest, std::int64_t value)
{
    // The load and the store are two steps, which holds only while one thread writes; a second
    // writer could overwrite a longer time with a shorter one.
    if (value > longest.load(std::memory_order_relaxed))
        longest.store(value, std::memory_order_relaxed);
}

} // namespace

void MixTiming::Reset()
{
    // Two loops, because the counts are unsigned and the times signed, and one list cannot hold
    // pointers to both types.
    for (auto* count : {&blocks, &overQuarter, &underruns, &underrunFrames, &binauralBlocks, &musicFrames})
        count->store(0, std::memory_order_relaxed);
    for (auto* longest : {&longestNs, &longestCpuNs, &longestBinauralNs, &longestBinauralCpuNs})
        longest->store(0, std::memory_order_relaxed);
}

// The music's frames for the block: the rest, which it lacks, silent.
std::size_t BlockPipeline::TakeMusic(float* frames, std::size_t count)
{
    if (!queue_)
        return music_->Decode(frames, count);
    const std::size_t taken = queue_->Take(frames, count);
    if (taken < count) {
        // Two samples a frame: with 500 of 512 frames taken, samples 1000 to 1023 are zeroed and
        // 12 frames counted.
        std::fill(frames + 2 * taken, frames + 2 * count, 0.0f);
        timing_->underruns.fetch_add(1, std::memory_order_relaxed);
        timing_->underrunFrames.fetch_add(count - taken, std::memory_order_relaxed);
    }
    return taken;
}

BlockPipeline::Pulled BlockPipeline::MixBlock(float* frames, std::size_t count)
{
    Pulled pulled{0, false};
    if (playing && !(stage && stage->Paused())) {
        pulled.music = TakeMusic(frames, count);
        pulled.binaural = mix && mix->Mix(frames, count);
    } else {
        std::fill(frames, frames + 2 * count, 0.0f);
    }
    // Silent blocks go through the stage as well, so it sees every block.
    if (stage)
        stage->Finish(frames, count, sampleRate);
    return pulled;
}

std::size_t BlockPipeline::Pull(float* frames, std::size_t count)
{
    if (!timing_)
        return MixBlock(frames, count).music;

    const auto start = std::chrono::steady_clock::now();
    const std::int64_t cpuStart = ThreadCpuNs();
    const Pulled pulled = MixBlock(frames, count);
    // One writer, the audio thread: no read-modify-write needed.
    timing_->musicFrames.store(timing_->musicFrames.load(std::memory_order_relaxed) + pulled.music,
                               std::memory_order_relaxed);
    const std::int64_t took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    KeepLongest(timing_->longestNs, took);
    const std::int64_t cpu = ThreadCpuNs() - cpuStart;
    KeepLongest(timing_->longestCpuNs, cpu);
    // For 1024 frames at 48000 Hz the period is 21333333 ns, so a block counts as over a quarter
    // from 5333334 ns of processor time.
    const std::int64_t periodNs = 1000000000LL * static_cast<std::int64_t>(count) / sampleRate;
    if (4 * cpu > periodNs)
        timing_->overQuarter.fetch_add(1, std::memory_order_relaxed);
    timing_->blocks.fetch_add(1, std::memory_order_relaxed);
    if (pulled.binaural) {
        KeepLongest(timing_->longestBinauralNs, took);
        KeepLongest(timing_->longestBinauralCpuNs, cpu);
        timing_->binauralBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return pulled.music;
}
