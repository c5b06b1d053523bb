// How fast the mixing callback gets through a block, against the plain frame-by-frame loop over
// the three stage functions and against copying the same bytes.
//
// The callback works in place, and mixing one block over and over shrinks its samples, through
// subnormal numbers (slow on many processors), to silence within about a hundred passes. So every
// pass first copies fresh music into the block; BM_CopyBlock is that copy alone, and every other
// benchmark here includes it.
//
// BM_CopyAndMixFrameByFrame is the baseline: the loop the tests hold SpatialDSP to, each frame
// through MixOrientation, MixDistance, the level step and MixBearing. BM_CopyAndMixBlock is
// SpatialDSP, BM_CopyAndMixBlockOn/<path> each of its frame loops that runs here. After the table
// the run prints how many times as fast as the baseline SpatialDSP and each loop were, from the
// CPU times of this same run.

#include "audio/mix/spatialdsp.h"
#include "audio/mix/spatialdsp_block.h"
#include "scene/scene.h"
#include "tests/support/framebyframe.h"
#include "tests/support/musicblock.h"

#include "busyscene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// 256 frames is a typical audio block; 65536 frames (512 KiB) no longer fits the inner caches.
constexpr int kBlockFrames[] = {256, 65536};

void CountFrames(benchmark::State& state, std::size_t frames)
{
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frames * sizeof(StereoFrame)));
}

// Copies fresh music into the block and hands it to `mix`, once per pass.
template <class MixFn> void CopyAndMix(benchmark::State& state, MixFn mix)
{
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::vector<StereoFrame> music = MusicBlock(frames);
    std::vector<StereoFrame> block(frames);
    const std::size_t bytes = frames * sizeof(StereoFrame);
    Scene scene;
    PlaceSpritesBusily(scene);

    for (auto _ : state) {
        std::memcpy(block.data(), music.data(), bytes);
        mix(scene, block);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    CountFrames(state, frames);
}

void BM_CopyBlock(benchmark::State& state)
{
    CopyAndMix(state, [](const Scene&, std::vector<StereoFrame>&) {});
}

void BM_CopyAndMixFrameByFrame(benchmark::State& state)
{
    CopyAndMix(state, [](const Scene& scene, std::vector<StereoFrame>& block) {
        MixFrameByFrame(block.data(), block.size(), ReadScene(scene));
    });
}

void BM_CopyAndMixBlock(benchmark::State& state)
{
    CopyAndMix(state, [](Scene& scene, std::vector<StereoFrame>& block) {
        SpatialDSP(0, 0, block.data(), static_cast<std::uint32_t>(block.size() * sizeof(StereoFrame)),
                   &scene);
    });
}

void BM_CopyAndMixBlockOn(benchmark::State& state, MixPath path)
{
    CopyAndMix(state, [path](const Scene& scene, std::vector<StereoFrame>& block) {
        MixSceneBlock(scene, block.data(), static_cast<std::uint32_t>(block.size() * sizeof(StereoFrame)),
                      path);
    });
}

std::string OnPath(MixPath path)
{
    return std::string("BM_CopyAndMixBlockOn/") + MixPathName(path);
}

// The console table, followed by the ratios to the frame-by-frame loop. With repetitions the
// medians are compared.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    medians_[run.run_name.str()] = run.GetAdjustedCPUTime();
            } else {
                times_[run.run_name.str()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        for (const int frames : kBlockFrames) {
            const std::string size = "/" + std::to_string(frames);
            const double copy = Time("BM_CopyBlock" + size);
            const double loop = Time("BM_CopyAndMixFrameByFrame" + size);
            const double dsp = Time("BM_CopyAndMixBlock" + size);
            if (loop <= 0.0 || dsp <= 0.0)
                continue;
            char line[200];
            std::snprintf(line, sizeof line,
                          "%5d frames: SpatialDSP %.0f ns, frame-by-frame loop %.0f ns, copy "
                          "alone %.0f ns (CPU per block): SpatialDSP %.2fx as fast as the loop\n",
                          frames, dsp, loop, copy, loop / dsp);
            out << line;
            for (const MixPath path : kMixPaths) {
                const double on = Time(OnPath(path) + size);
                if (on <= 0.0)
                    continue;
                std::snprintf(line, sizeof line, "%5d frames: %-6s loop %.2fx as fast as the loop\n", frames,
                              MixPathName(path), loop / on);
                out << line;
            }
        }
    }

private:
    double Time(const std::string& name) const
    {
        if (const auto median = medians_.find(name); median != medians_.end())
            return median->second;
        const auto time = times_.find(name);
        return time == times_.end() ? 0.0 : time->second;
    }

    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const auto sizes = [](benchmark::internal::Benchmark* b) {
        for (const int frames : kBlockFrames)
            b->Arg(frames);
    };
    benchmark::RegisterBenchmark("BM_CopyBlock", BM_CopyBlock)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_CopyAndMixFrameByFrame", BM_CopyAndMixFrameByFrame)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_CopyAndMixBlock", BM_CopyAndMixBlock)->Apply(sizes);
    for (const MixPath path : kMixPaths) {
        if (MixPathRuns(path))
            benchmark::RegisterBenchmark(OnPath(path).c_str(), BM_CopyAndMixBlockOn, path)->Apply(sizes);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
