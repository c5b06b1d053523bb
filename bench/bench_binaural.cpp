// What the binaural mix costs the audio thread, against the exact mix on the same block in the same
// run: a period of 256 frames at 44100 Hz is 5.8 ms, and the callback should stay well under a
// quarter of it.
//
// Every pass copies fresh music into the block first, as bench_spatialdsp does, and every
// benchmark here includes that copy.
//   BM_ExactBlock             SpatialDSP
//   BM_BinauralBlock          BinauralMix::Render, the sprites still
//   BM_BinauralBlockMoving    BinauralMix::Render while the listener turns half a degree every block, as a
//                             drag with the right button turns it: the model's places change each
//                             block
//   BM_CrossFadeBlock         a block of the switch between the two: both mixes, each on its own
//                             copy, and the blend
//   BM_ExactSoak,             100 s of music in blocks while the listener turns, one after the
//   BM_BinauralSoak           other: the longest block, on the clock and in the thread's processor
//                             time, and how many took more than a quarter of the period; the exact
//                             mix's for what the machine itself adds
// After the table the run prints each against the period, and the binaural block against the exact.

#include "audio/mix/binauralmix.h"
#include "audio/mix/mixcrossfade.h"
#include "audio/mix/spatialdsp.h"
#include "scene/scene.h"
#include "tests/support/musicblock.h"

#include "busyscene.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFrames = kPeriodFrames;
constexpr double kPeriodUs = 1e6 * kPeriodFrames / kMusicSampleRate;
constexpr std::int64_t kSoakBlocks = 100LL * kMusicSampleRate / kPeriodFrames;

std::uint32_t Bytes(const std::vector<StereoFrame>& block)
{
    return static_cast<std::uint32_t>(block.size() * sizeof(StereoFrame));
}

// Copies fresh music into the block and hands it to `mix`, once per pass.
template <class MixFn> void CopyAndMix(benchmark::State& state, MixFn mix)
{
    const std::vector<StereoFrame> music = MusicBlock(kFrames);
    std::vector<StereoFrame> block(kFrames);
    Scene scene;
    PlaceSpritesBusily(scene);
    std::int64_t pass = 0;
    for (auto _ : state) {
        std::memcpy(block.data(), music.data(), Bytes(block));
        mix(scene, block, pass++);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}

void TurnListener(Scene& scene, std::int64_t pass)
{
    Store(scene.CamRot, static_cast<float>(pass % 720) * 0.5f);
}

void BM_ExactBlock(benchmark::State& state)
{
    CopyAndMix(state, [](Scene& scene, std::vector<StereoFrame>& block, std::int64_t) {
        SpatialDSP(0, 0, block.data(), Bytes(block), &scene);
    });
}

void BM_BinauralBlock(benchmark::State& state)
{
    BinauralMix mix;
    CopyAndMix(state, [&](Scene& scene, std::vector<StereoFrame>& block, std::int64_t) {
        mix.Render(scene, reinterpret_cast<float*>(block.data()), block.size());
    });
}

void BM_BinauralBlockMoving(benchmark::State& state)
{
    BinauralMix mix;
    CopyAndMix(state, [&](Scene& scene, std::vector<StereoFrame>& block, std::int64_t pass) {
        TurnListener(scene, pass);
        mix.Render(scene, reinterpret_cast<float*>(block.data()), block.size());
    });
}

void BM_CrossFadeBlock(benchmark::State& state)
{
    BinauralMix mix;
    std::vector<StereoFrame> other(kFrames);
    CopyAndMix(state, [&](Scene& scene, std::vector<StereoFrame>& block, std::int64_t pass) {
        std::memcpy(other.data(), block.data(), Bytes(block));
        SpatialDSP(0, 0, block.data(), Bytes(block), &scene);
        mix.Render(scene, reinterpret_cast<float*>(other.data()), other.size());
        const std::size_t start = static_cast<std::size_t>(pass) * kFrames % kCrossFadeFrames;
        auto* mixed = reinterpret_cast<float*>(block.data());
        CrossFadeFrames(mixed, reinterpret_cast<const float*>(other.data()), mixed, kFrames, start,
                        kCrossFadeFrames);
    });
}

double ThreadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Mixes 100 s of music block by block while the listener turns, timing each block on the clock and
// in the thread's processor time.
template <class MixFn> void Soak(benchmark::State& state, MixFn mix)
{
    const std::vector<StereoFrame> music = MusicBlock(kFrames);
    std::vector<StereoFrame> block(kFrames);
    Scene scene;
    PlaceSpritesBusily(scene);
    double longestUs = 0.0;
    double longestCpuUs = 0.0;
    std::int64_t overQuarter = 0;
    std::int64_t pass = 0;
    for (auto _ : state) {
        std::memcpy(block.data(), music.data(), Bytes(block));
        TurnListener(scene, pass++);
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = ThreadCpuUs();
        mix(scene, block);
        const double cpu = ThreadCpuUs() - startCpu;
        const double wall =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(block.data());
        longestUs = std::max(longestUs, wall);
        longestCpuUs = std::max(longestCpuUs, cpu);
        if (cpu > kPeriodUs / 4)
            ++overQuarter;
    }
    state.counters["longest_us"] = longestUs;
    state.counters["longest_cpu_us"] = longestCpuUs;
    state.counters["over_quarter"] = static_cast<double>(overQuarter);
}

void BM_ExactSoak(benchmark::State& state)
{
    Soak(state, [](Scene& scene, std::vector<StereoFrame>& block) {
        SpatialDSP(0, 0, block.data(), Bytes(block), &scene);
    });
}

void BM_BinauralSoak(benchmark::State& state)
{
    BinauralMix mix;
    Soak(state, [&](Scene& scene, std::vector<StereoFrame>& block) {
        mix.Render(scene, reinterpret_cast<float*>(block.data()), block.size());
    });
}

// The console table, followed by each block's time against the period. With repetitions the
// medians are compared.
class PeriodReporter : public benchmark::ConsoleReporter {
public:
    PeriodReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    medians_[name] = run.GetAdjustedCPUTime();
            } else {
                times_[name] = run.GetAdjustedCPUTime();
                if (const auto c = run.counters.find("longest_us"); c != run.counters.end()) {
                    SoakResult& soak = soaks_[run.run_name.function_name];
                    soak.longestUs = std::max(soak.longestUs, c->second.value);
                    soak.longestCpuUs = std::max(soak.longestCpuUs, run.counters.at("longest_cpu_us").value);
                    soak.overQuarter += run.counters.at("over_quarter").value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        char line[240];
        std::snprintf(line, sizeof line,
                      "%zu frames at %d Hz: a period of %.0f us, a quarter %.0f us (CPU per block)\n",
                      kFrames, kMusicSampleRate, kPeriodUs, kPeriodUs / 4);
        out << line;
        const double exact = Us("BM_ExactBlock");
        for (const char* name :
             {"BM_ExactBlock", "BM_BinauralBlock", "BM_BinauralBlockMoving", "BM_CrossFadeBlock"}) {
            const double us = Us(name);
            if (us <= 0.0)
                continue;
            std::snprintf(line, sizeof line,
                          "  %-24s %8.2f us  %6.2f%% of the period  %7.1fx the exact block\n", name, us,
                          100.0 * us / kPeriodUs, exact > 0.0 ? us / exact : 0.0);
            out << line;
        }
        for (const auto& [name, soak] : soaks_) {
            std::snprintf(line, sizeof line,
                          "  %s, %lld blocks: longest %.0f us on the clock, %.0f us of CPU (%.1f%% of the "
                          "period); %.0f over a quarter\n",
                          name.c_str(), static_cast<long long>(kSoakBlocks), soak.longestUs,
                          soak.longestCpuUs, 100.0 * soak.longestCpuUs / kPeriodUs, soak.overQuarter);
            out << line;
        }
    }

private:
    double Us(const std::string& name) const
    {
        const auto median = medians_.find(name);
        const auto time = times_.find(name);
        const double ns = median != medians_.end() ? median->second
                          : time == times_.end()   ? 0.0
                                                   : time->second;
        return ns / 1000.0;
    }

    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
    struct SoakResult {
        double longestUs = 0.0;
        double longestCpuUs = 0.0;
        double overQuarter = 0.0;
    };
    std::map<std::string, SoakResult> soaks_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    benchmark::RegisterBenchmark("BM_ExactBlock", BM_ExactBlock);
    benchmark::RegisterBenchmark("BM_BinauralBlock", BM_BinauralBlock);
    benchmark::RegisterBenchmark("BM_BinauralBlockMoving", BM_BinauralBlockMoving);
    benchmark::RegisterBenchmark("BM_CrossFadeBlock", BM_CrossFadeBlock);
    benchmark::RegisterBenchmark("BM_ExactSoak", BM_ExactSoak)->Iterations(kSoakBlocks);
    benchmark::RegisterBenchmark("BM_BinauralSoak", BM_BinauralSoak)->Iterations(kSoakBlocks);

    PeriodReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
