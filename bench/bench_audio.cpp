// The cost of the music on the decoding thread and on the audio thread, and of rendering it to a
// file.
//
//   BM_PlainDecode      the decoder alone, a piece (kDecodeFrames) at a time: what the decoding
//                       thread does, off the audio thread
//   BM_RenderPeriod     one period as the device's callback renders it: the decoded frames taken
//                       from the queue, then the mixing callback
//   BM_ExportWav        what `vortelle --render` does for five seconds of music
//
// "period%" is the processor time the frames of one iteration take, as a share of their duration.
//
// Before the figures it prints the period and rate that the output device granted (SDL's default
// driver for this environment; run it with the sound server's environment to see that device's).

#include "app/storedlayout.h"
#include "audio/audiolayer.h"
#include "audio/audiosettings.h"
#include "audio/mixer.h"
#include "audio/musicchannel.h"
#include "audio/musicfile.h"
#include "audio/musicqueue.h"
#include "audio/spatialdsp.h"
#include "audio/wavexport.h"
#include "scene/scene.h"

#include "busyscene.h"

#include <QTemporaryDir>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.hpp>

#include <cstdio>
#include <sstream>
#include <vector>

namespace {

void CountAudio(benchmark::State& state, std::size_t framesPerIteration)
{
    const double frames = static_cast<double>(state.iterations() * framesPerIteration);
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
    const auto piece = static_cast<std::size_t>(kDecodeFrames);
    std::vector<float> block(2 * piece);
    for (auto _ : state) {
        module.read_interleaved_stereo(kMusicSampleRate, piece, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    CountAudio(state, piece);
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
    MusicQueue queue;
    MixTiming timing;
    Mixer mixer(queue, timing);
    mixer.music = music.get();
    mixer.floatDsp = true;
    mixer.sampleRate = kMusicSampleRate;
    mixer.playing = true;
    const auto period = static_cast<std::size_t>(kPeriodFrames);
    const auto fill = [&] {
        MusicQueue::Hold hold(queue);
        hold.SetMusic(music.get());
        hold.Fill(MusicQueue::kAheadFrames);
    };
    fill();
    std::vector<float> block(2 * period);
    for (auto _ : state) {
        if (queue.Ready() < period) { // decoding is the decoding thread's, not the callback's
            state.PauseTiming();
            fill();
            state.ResumeTiming();
        }
        mixer.RenderBlock(block.data(), period);
        benchmark::DoNotOptimize(block.data());
    }
    if (timing.underruns.load() != 0)
        state.SkipWithError("the queue ran empty");
    CountAudio(state, period);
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
    if (!AudioInit(kDefaultOutputDevice, kMusicSampleRate) || AudioOutputLost()) {
        std::printf("output device: none (%s)\n", SDL_GetError());
        AudioFree();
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
