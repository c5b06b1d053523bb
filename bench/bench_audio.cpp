// The cost of the music on the decoding thread and on the audio thread, and of rendering it to a
// file.
//
//   BM_PlainDecode      the decoder alone, a piece (kDecodeFrames) at a time: what the decoding
//                       thread does, off the audio thread
//   BM_RenderPeriod     one period as the device's callback renders it: the decoded frames taken
//                       from the queue, then the mix switch's exact mix and the output stage
//   BM_PlainDecodeForExport  the baseline of BM_ExportWav: the module loaded and five seconds of it
//                       decoded, a period at a time, by the decoder alone
//   BM_DecodeAndMixForExport  the same pulled from a render's pipeline (decoding, the mix switch's
//                       exact mix, the output stage for a file), as the rendering does it, without
//                       writing: the rendering's cost less the file's
//   BM_ExportWav        what `vortelle --render` does for five seconds of music: the same pulling,
//                       the WAV file written, synced and renamed into place
//   BM_PlainDecodeToPipe  the baseline of BM_ExportWavToPipe: the plain decode's frames written into
//                       a pipe, through the rendering's own writer
//   BM_ExportWavToPipe  `vortelle --render PIPE --seconds 5`: the rendering written into a pipe,
//                       without the file's sync
//
// "period%" is the processor time the frames of one iteration take, as a share of their duration.
// The export benchmarks measure the processor time of the whole process (a thread that the
// rendering uses counts), and have a "min" statistic besides the mean and median when repeated: a
// shared machine only ever adds time. The run ends with the rendering's processor time against the
// baseline's (from the minima when repeated, e.g. --benchmark_repetitions=30
// --benchmark_min_time=0.05), for a file and for a pipe. The pipe is a named one that a child
// process drains: its reading is not this process's time.
//
// Before the figures it prints the period and rate that the output device granted (SDL's default
// driver for this environment; run it with the sound server's environment to see that device's).

#include "app/storedlayout.h"
#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/audiolayer.h"
#include "audio/engine/blockpipeline.h"
#include "audio/engine/musicqueue.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/outputstage.h"
#include "export/wavexport.h"
#include "files/filewriter.h"
#include "scene/scene.h"

#include "busyscene.h"

#include <QFile>
#include <QTemporaryDir>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

void CountAudio(benchmark::State& state, std::size_t framesPerIteration)
{
    const double frames = static_cast<double>(state.iterations() * framesPerIteration);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Processor time per second of music, in percent.
    state.counters["period%"] = benchmark::Counter(frames / kMusicSampleRate / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    auto music =
        MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()), kMusicSampleRate, 1);
    Scene scene;
    PlaceSpritesBusily(scene);
    music->SetLoop(true);
    MixSwitch mix(scene);
    OutputStage stage;
    MusicQueue queue;
    MixTiming timing;
    BlockPipeline pipeline(queue, timing);
    pipeline.stage = &stage;
    pipeline.Play(kMusicSampleRate, &mix);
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
        pipeline.RenderBlock(block.data(), period);
        benchmark::DoNotOptimize(block.data());
    }
    if (timing.underruns.load() != 0)
        state.SkipWithError("the queue ran empty");
    CountAudio(state, period);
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
            module.read_interleaved_stereo(kMusicSampleRate,
                                           std::min<std::size_t>(kPeriodFrames, frames - done), block.data());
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
        MixSwitch mix(scene);
        OutputStage stage(OutputStage::Target::File);
        BlockPipeline pipeline(*music);
        pipeline.stage = &stage;
        pipeline.Play(kMusicSampleRate, &mix);
        for (std::size_t done = 0; done < frames; done += kPeriodFrames) {
            pipeline.Pull(block.data(), std::min<std::size_t>(kPeriodFrames, frames - done));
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

// A named pipe in a folder of its own, drained by a child process that throws away what it reads.
// This process keeps a writing end open for as long as the pipe lasts, so the child sees the end of
// the data only then, however often a writer opens and closes the pipe meanwhile.
class DrainedPipe {
public:
    DrainedPipe()
        : path_(dir_.filePath("pipe"))
    {
        const QByteArray name = path_.toLocal8Bit();
        if (::mkfifo(name.constData(), 0600) != 0)
            throw std::runtime_error("cannot make the pipe");
        child_ = ::fork();
        if (child_ == 0) { // only calls that are safe after a fork of a process with threads
            const int in = ::open(name.constData(), O_RDONLY);
            static char buffer[1 << 16];
            while (in >= 0 && ::read(in, buffer, sizeof buffer) > 0) {
            }
            ::_exit(0);
        }
        keeper_ = ::open(name.constData(), O_WRONLY | O_CLOEXEC); // waits for the child to open it
        if (child_ < 0 || keeper_ < 0)
            throw std::runtime_error("cannot start the pipe's reader");
    }
    ~DrainedPipe()
    {
        ::close(keeper_);
        ::waitpid(child_, nullptr, 0);
    }
    DrainedPipe(const DrainedPipe&) = delete;
    DrainedPipe& operator=(const DrainedPipe&) = delete;

    const QString& Path() const { return path_; }
    int Descriptor() const { return keeper_; }

private:
    QTemporaryDir dir_;
    QString path_;
    pid_t child_ = -1;
    int keeper_ = -1;
};

void BM_PlainDecodeToPipe(benchmark::State& state)
{
    const DrainedPipe pipe;
    const auto frames = static_cast<std::size_t>(kExportSeconds * kMusicSampleRate);
    constexpr std::size_t kFrameBytes = 2 * sizeof(float);
    for (auto _ : state) {
        const QByteArray bytes = EmbeddedMusic();
        std::ostringstream log;
        openmpt::module module(bytes.constData(), static_cast<std::size_t>(bytes.size()), log);
        module.set_repeat_count(-1);
        FileWriter out(pipe.Descriptor(), pipe.Path());
        for (std::size_t done = 0; done < frames; done += kPeriodFrames) {
            const std::size_t count = std::min<std::size_t>(kPeriodFrames, frames - done);
            auto* place = reinterpret_cast<float*>(out.Reserve(count * kFrameBytes));
            module.read_interleaved_stereo(kMusicSampleRate, count, place);
            out.Commit(count * kFrameBytes);
        }
        out.Flush();
    }
    CountExport(state);
}
BENCHMARK(BM_PlainDecodeToPipe)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Least);

void BM_ExportWavToPipe(benchmark::State& state)
{
    const DrainedPipe pipe;
    WavExportJob job;
    job.output = pipe.Path();
    job.seconds = kExportSeconds;
    job.speakers = kStoredSpeakers;
    job.listener = kStoredListener;
    for (auto _ : state)
        ExportWav(job);
    CountExport(state);
}
BENCHMARK(BM_ExportWavToPipe)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", Least);

// Prints the runs as the console does, and at the end the rendering's processor time against the
// plain decode's, from the same run, into a file and into a pipe: from the minima when repeated.
class ExportRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool least = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (!single && !least)
                continue;
            if (name == "BM_PlainDecodeForExport")
                decode_ = run.GetAdjustedCPUTime();
            else if (name == "BM_ExportWav")
                render_ = run.GetAdjustedCPUTime();
            else if (name == "BM_PlainDecodeToPipe")
                decodeToPipe_ = run.GetAdjustedCPUTime();
            else if (name == "BM_ExportWavToPipe")
                renderToPipe_ = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ratio = [this](const char* what, double decode, double render) {
            if (decode > 0.0 && render > 0.0)
                GetOutputStream() << "processor time, rendering / plain decode of the same length, " << what
                                  << ": " << render / decode
                                  << " (plain decode / rendering: " << decode / render << ")\n";
        };
        ratio("the rendering into a file, the decode written nowhere", decode_, render_);
        ratio("both into a pipe", decodeToPipe_, renderToPipe_);
    }

private:
    double decode_ = 0.0;
    double render_ = 0.0;
    double decodeToPipe_ = 0.0;
    double renderToPipe_ = 0.0;
};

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
    ExportRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
