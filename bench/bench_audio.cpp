// The cost of the music on the audio thread, and of rendering it to a file.
//
//   BM_PlainDecode      the decoder alone, a period at a time: the baseline
//   BM_RenderPeriod     one period as the device's callback renders it: decode, then the mixing
//                       callback
//   BM_PlainDecodeForExport  the baseline of BM_ExportWav: the module loaded and five seconds of it
//                       decoded, a period at a time, by the decoder alone
//   BM_DecodeAndMixForExport  the same through MusicChannel with the mixing callback, as the
//                       rendering does it, without writing: the rendering's cost less the file's
//   BM_ExportWav        what `vortelle --render` does for five seconds of music: the same decoding,
//                       the mixing callback, the WAV file written, synced and renamed into place
//
// "period%" is the processor time one period takes, as a share of the period's duration. The export
// benchmarks measure the processor time of the whole process (a thread that the rendering uses
// counts), and have a "min" statistic besides the mean and median when repeated: a shared machine
// only ever adds time. The run ends with the rendering's processor time against the baseline's
// (from the minima when repeated, e.g. --benchmark_repetitions=30 --benchmark_min_time=0.05).
//
// Before the figures it prints the period and rate that the output device granted (SDL's default
// driver for this environment; run it with the sound server's environment to see that device's).

#include "audio/audiolayer.h"
#include "audio/musicchannel.h"
#include "audio/audiosettings.h"
#include "audio/wavexport.h"
#include "audio/musicfile.h"
#include "app/storedlayout.h"
#include "audio/spatialdsp.h"
#include "scene/scene.h"

#include "busyscene.h"

#include <libopenmpt/libopenmpt.hpp>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t kPeriodFrames = 256;

void CountAudio(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations()) * kPeriodFrames;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Processor time per second of music, in percent.
    state.counters["period%"] = benchmark::Counter(
        frames / kMusicSampleRate / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainDecode(benchmark::State& state)
{
    const QByteArray bytes = EmbeddedMusic();
    std::ostringstream log;
    openmpt::module module(bytes.constData(), static_cast<std::size_t>(bytes.size()), log);
    module.set_repeat_count(-1);
    std::vector<float> block(2 * kPeriodFrames);
    for (auto _ : state) {
        module.read_interleaved_stereo(kMusicSampleRate, kPeriodFrames, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    CountAudio(state);
}
BENCHMARK(BM_PlainDecode);

void BM_RenderPeriod(benchmark::State& state)
{
    const QByteArray bytes = EmbeddedMusic();
    auto music = MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                    kMusicSampleRate, 1);
    Scene scene;
    PlaceSpritesBusily(scene);
    music->SetLoop(true);
    music->AttachDsp(1, SpatialDSP, &scene, kSpatialDspPriority);
    std::vector<float> block(2 * kPeriodFrames);
    for (auto _ : state) {
        music->Render(block.data(), kPeriodFrames, true);
        benchmark::DoNotOptimize(block.data());
    }
    CountAudio(state);
}
BENCHMARK(BM_RenderPeriod);

constexpr double kExportSeconds = 5.0;

// The least of the repetitions: a shared machine only ever adds time.
double Least(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

void CountExport(benchmark::State& state)
{
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kExportSeconds * kMusicSampleRate,
                           benchmark::Counter::kIsRate);
}

void BM_PlainDecodeForExport(benchmark::State& state)
{
    const auto frames = static_cast<std::size_t>(kExportSeconds * kMusicSampleRate);
    std::vector<float> block(2 * kPeriodFrames);
    for (auto _ : state) {
        const QByteArray bytes = EmbeddedMusic();
        std::ostringstream log;
        openmpt::module module(bytes.constData(), static_cast<std::size_t>(bytes.size()), log);
        module.set_repeat_count(-1);
        for (std::size_t done = 0; done < frames; done += kPeriodFrames) {
            module.read_interleaved_stereo(kMusicSampleRate, std::min(kPeriodFrames, frames - done),
                                           block.data());
            benchmark::DoNotOptimize(block.data());
        }
    }
    CountExport(state);
}
BENCHMARK(BM_PlainDecodeForExport)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Least);

void BM_DecodeAndMixForExport(benchmark::State& state)
{
    const auto frames = static_cast<std::size_t>(kExportSeconds * kMusicSampleRate);
    std::vector<float> block(2 * kPeriodFrames);
    for (auto _ : state) {
        const QByteArray bytes = EmbeddedMusic();
        auto music = MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                        kMusicSampleRate, 1);
        Scene scene;
        Store(scene.Distance, 5.0f);
        music->SetLoop(true);
        music->AttachDsp(1, SpatialDSP, &scene, kSpatialDspPriority);
        for (std::size_t done = 0; done < frames; done += kPeriodFrames) {
            music->Render(block.data(), std::min(kPeriodFrames, frames - done), true);
            benchmark::DoNotOptimize(block.data());
        }
    }
    CountExport(state);
}
BENCHMARK(BM_DecodeAndMixForExport)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Least);

void BM_ExportWav(benchmark::State& state)
{
    QTemporaryDir dir;
    WavExportJob job;
    job.output = dir.filePath("bench.wav");
    job.seconds = kExportSeconds;
    job.speakers = kStoredSpeakers;
    job.listener = kStoredListener;
    for (auto _ : state) {
        ExportWav(job);
        // Each rendering makes a new file, as a rendering does by default.
        state.PauseTiming();
        QFile::remove(job.output);
        state.ResumeTiming();
    }
    CountExport(state);
}
BENCHMARK(BM_ExportWav)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Least);

// Prints the runs as the console does, and at the end the rendering's processor time against the
// plain decode's, from the same run: per repetition's mean when repeated.
class ExportRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!single && !median)
                continue;
            if (name == "BM_PlainDecodeForExport")
                decode_ = run.GetAdjustedCPUTime();
            else if (name == "BM_ExportWav")
                render_ = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (decode_ > 0.0 && render_ > 0.0)
            GetOutputStream() << "processor time, rendering / plain decode of the same length: "
                              << render_ / decode_ << " (plain decode / rendering: " << decode_ / render_
                              << ")\n";
    }

private:
    double decode_ = 0.0;
    double render_ = 0.0;
};

void PrintGrantedDevice()
{
    if (!AudioInit(kDefaultOutputDevice, kMusicSampleRate)) {
        std::printf("output device: none (%s)\n", SDL_GetError());
        return;
    }
    const AudioOutputInfo info = AudioGetOutputInfo();
    std::printf("output device (%s driver): %d Hz, period of %d frames = %.2f ms\n",
                SDL_GetCurrentAudioDriver(), info.sampleRate, info.periodFrames,
                1000.0 * info.periodFrames / info.sampleRate);
    AudioFree();
}

} // namespace

int main(int argc, char** argv)
{
    PrintGrantedDevice();
    benchmark::Initialize(&argc, argv);
    ExportRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
