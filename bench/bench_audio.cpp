// The cost of the music on the audio thread, and of rendering it to a file.
//
//   BM_PlainDecode      the decoder alone, a period at a time: the baseline
//   BM_RenderPeriod     one period as the device's callback renders it: decode, then the mixing
//                       callback
//   BM_ExportWav      what `vortelle --render` does for five seconds of music
//
// "period%" is the processor time one period takes, as a share of the period's duration.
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

#include <QTemporaryDir>

#include <SDL.h>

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

void BM_ExportWav(benchmark::State& state)
{
    QTemporaryDir dir;
    WavExportJob job;
    job.output = dir.filePath("bench.wav");
    job.seconds = 5.0;
    job.speakers = kStoredSpeakers;
    job.listener = kStoredListener;
    for (auto _ : state)
        ExportWav(job);
    state.counters["frames/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * job.seconds * kMusicSampleRate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportWav)->Unit(benchmark::kMillisecond);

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
