// How fast the mixing callback gets through a block, against copying the same bytes.
//
// The callback works in place, and mixing one block over and over shrinks its samples, through
// subnormal numbers (slow on many processors), to silence within about a hundred passes. So every
// pass first copies fresh music into the block; BM_CopyBlock is that copy alone, the baseline, and
// the difference between the two is the callback's own cost.

#include "audio/spatialdsp.h"
#include "scene/scene.h"
#include "tests/support/musicblock.h"

#include "busyscene.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void CountFrames(benchmark::State& state, std::size_t frames)
{
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(frames),
        benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(frames * sizeof(StereoFrame)));
}

void BM_CopyBlock(benchmark::State& state)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::vector<StereoFrame> music = MusicBlock(frames);
    std::vector<StereoFrame> block(frames);
    const std::size_t bytes = frames * sizeof(StereoFrame);

    for (auto _ : state) {
        std::memcpy(block.data(), music.data(), bytes);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    CountFrames(state, frames);
}

void BM_CopyAndMixBlock(benchmark::State& state)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::vector<StereoFrame> music = MusicBlock(frames);
    std::vector<StereoFrame> block(frames);
    const std::size_t bytes = frames * sizeof(StereoFrame);
    Scene scene;
    PlaceSpritesBusily(scene);

    for (auto _ : state) {
        std::memcpy(block.data(), music.data(), bytes);
        SpatialDSP(0, 0, block.data(), static_cast<std::uint32_t>(bytes), &scene);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    CountFrames(state, frames);
}

// 256 frames is a typical audio block; 65536 frames (512 KiB) no longer fits the inner caches.
BENCHMARK(BM_CopyBlock)->Arg(256)->Arg(65536);
BENCHMARK(BM_CopyAndMixBlock)->Arg(256)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
