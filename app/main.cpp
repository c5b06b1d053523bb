// The program's entry: the window until it is closed, or a rendering to a file.

#include "app/abxlog.h"
#include "app/commandline.h"
#include "app/gainsreport.h"
#include "app/startup.h"
#include "app/storedlayout.h"
#include "app/tfrmvortelle.h"
#include "audio/common/audiosettings.h"
#include "audio/device/outputdevice.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/binauralmix.h"
#include "audio/mix/panlaws.h"
#include "audio/playback/playback.h"
#include "export/wavexport.h"
#include "files/filename.h"
#include "files/filewriter.h"
#include "files/replacingfile.h"
#include "lessons/lessonfile.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2 };

// The arguments as names that keep their bytes, whatever the locale and whether they are UTF-8.
QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(FileNameFromBytes(argv[i]));
    return arguments;
}

// In place of a closed standard output: an empty file of its own, open only for reading, so that
// what is written to standard output fails, and no name but /proc/self/fd/1 leads to it (not
// /dev/null, which a rendering could be asked to write into by name). Closed again for the
// programs this one starts, as it was. False when it cannot be made.
bool StandInForClosedOutput()
{
    const int memory = ::memfd_create("closed standard output", MFD_CLOEXEC);
    if (memory < 0)
        return false;
    const int readOnly = ::open(("/proc/self/fd/" + std::to_string(memory)).c_str(), O_RDONLY | O_CLOEXEC);
    ::close(memory);
    if (readOnly < 0)
        return false;
    const bool placed = ::dup3(readOnly, STDOUT_FILENO, O_CLOEXEC) == STDOUT_FILENO;
    ::close(readOnly);
    return placed;
}

// Standard input, output and error open, on /dev/null if they were closed: else the first file
// the program opens would take the place of one of them, and messages or a WAV would go into it.
// Standard output closed is told apart (StandInForClosedOutput); whether it was closed.
bool OpenStandardDescriptors()
{
    bool outputClosed = false;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            outputClosed = outputClosed || descriptor == STDOUT_FILENO;
        }
    }
    if (outputClosed)
        StandInForClosedOutput();
    return outputClosed;
}

// A message as one line for standard error, the values it quotes shortened.
void PrintError(const char* message, const char* after = "")
{
    const QByteArray line = FileNameToBytes(ShortenedMessage(FileNameFromBytes(message)));
    std::fprintf(stderr, "vortelle: %s%s\n", line.constData(), after);
}

// What the sound server was asked to keep ahead of what is heard, beside the period: the
// milliseconds of PULSE_LATENCY_MSEC, or 0 where the server keeps what SDL asks for, one period
// (PipeWire's own protocol, SDL's pipewire driver, keeps one period); how many steps that grew
// because the sound ran dry (where the program asks the server, it grows) and when the last was
// taken (0: none), and the device's callbacks that came too late.
QByteArray ServerLatencyLine()
{
    const OutputLatency latency = CurrentOutputLatency();
    // On the steady clock, which is the system's monotonic clock: another process can compare it.
    const double lastStepMs =
        latency.lastStepAt
            ? std::chrono::duration<double, std::milli>(latency.lastStepAt->time_since_epoch()).count()
            : 0.0;
    return QStringLiteral("mix_block_frames %1\nserver_latency_asked_ms %2\nlatency_steps %3\n"
                          "latency_grows %4\nlatency_last_step_ms %5\nlate_callbacks %6\n")
        .arg(kPeriodFrames)
        .arg(latency.serverAskedMs)
        .arg(latency.step)
        .arg(latency.grows ? 1 : 0)
        .arg(lastStepMs, 0, 'f', 3)
        .arg(latency.lateCallbacks)
        .toUtf8();
}

// How the sound went: blocks mixed, the longest time one took, its period, the blocks for which
// the decoding thread was late, and the same figures for the blocks of the binaural mix, in a file.
void WriteAudioStats(const QString& path)
{
    const AudioTiming timing = AudioGetTiming();
    const double periodMs = timing.sampleRate > 0 ? 1000.0 * timing.periodFrames / timing.sampleRate : 0.0;
    const QByteArray text =
        QStringLiteral("blocks %1\nlongest_ms %2\nlongest_cpu_ms %3\nblocks_over_quarter_period %4\n"
                       "period_ms %5\nperiod_frames %6\ndecoder_underruns %7\ndecoder_underrun_frames %8\n"
                       "binaural_blocks %9\nlongest_binaural_ms %10\nlongest_binaural_cpu_ms %11\n")
            .arg(timing.blocks)
            .arg(timing.longestMs, 0, 'f', 3)
            .arg(timing.longestCpuMs, 0, 'f', 3)
            .arg(timing.blocksOverQuarterPeriod)
            .arg(periodMs, 0, 'f', 3)
            .arg(timing.periodFrames)
            .arg(timing.decoderUnderruns)
            .arg(timing.decoderUnderrunFrames)
            .arg(timing.binauralBlocks)
            .arg(timing.longestBinauralMs, 0, 'f', 3)
            .arg(timing.longestBinauralCpuMs, 0, 'f', 3)
            .toUtf8()
        + ServerLatencyLine();
    const auto fail = [&path](int error) {
        ThrowSystemWriteError(QStringLiteral("\"%1\"").arg(path), error);
    };
    std::FILE* file = std::fopen(FileNameToBytes(path).constData(), "w");
    if (!file)
        fail(errno);
    const auto size = static_cast<std::size_t>(text.size());
    const bool written = std::fwrite(text.constData(), 1, size, file) == size;
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written)
        fail(written ? errno : writeError);
}

// The write end of the pipe through which SIGINT and SIGTERM reach the window's event loop.
int g_closeSignalPipe = -1;

extern "C" void PassCloseSignal(int)
{
    const int saved = errno;
    const char signalled = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_closeSignalPipe, &signalled, 1);
    errno = saved;
}

// SIGINT and SIGTERM close the window as its close box does, so that what closing does (a lesson
// saved) is done, and the program ends as after any close. A signal that is ignored (as by nohup)
// stays ignored. Installed once the window is there.
std::unique_ptr<QSocketNotifier> CloseWindowOnSignals(QWidget& window)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    g_closeSignalPipe = ends[1];
    auto notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &window, [&window, read = ends[0]] {
        char drained[16];
        while (::read(read, drained, sizeof drained) > 0) {
        }
        window.close();
    });
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action = {};
        action.sa_handler = PassCloseSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous = {};
        ::sigaction(signal, &action, &previous);
        if (previous.sa_handler == SIG_IGN)
            ::sigaction(signal, &previous, nullptr);
    }
    return notifier;
}

// What waits until the window has been shown and painted, after its first exposure on the screen
// has been handled: the sound's start (LetSoundStart, audio/playback/playback.h), then the icon,
// which the window system shows only beside the window (its title bar, a task bar) and which need
// not hold the window back.
void AfterTheWindowShows()
{
    LetSoundStart();
    SetApplicationIcon();
}

class AfterFirstExposure : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !done_) {
            done_ = true;
            QTimer::singleShot(0, this, [] { AfterTheWindowShows(); });
        }
        return false;
    }

private:
    bool done_ = false;
};

int RunWindow(int argc, char* argv[], const CommandLine& line)
{
    // A lesson that cannot be read, or a recording that would replace a file unasked, plays nothing.
    std::shared_ptr<const Lesson> replay;
    if (!line.replayFile.isEmpty())
        replay = std::make_shared<const Lesson>(ReadLesson(line.replayFile));
    if (!line.recordFile.isEmpty() && !line.recordReplace && QFileInfo::exists(line.recordFile))
        throw FileExistsError(
            MessageBytes(QStringLiteral("Cannot write \"%1\": it exists already").arg(line.recordFile)));

    // The blind test's log is opened before the window, so that one that cannot be written says
    // so at once.
    std::unique_ptr<AbxLog> abxLog;
    if (!line.abxLogFile.isEmpty())
        abxLog = std::make_unique<AbxLog>(line.abxLogFile);

    PrepareApplication(line.platformGiven);
    StandInFonts fonts;
    const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
    fonts.Install();

    WindowStart start;
    start.musicFile = line.musicFile;
    start.speakers = line.speakers;
    start.listener = line.listener;
    start.srcRot = line.srcRot;
    start.camRot = line.camRot;
    start.volumeDb = line.volumeDb;
    start.device = line.device;
    start.recordFile = line.recordFile;
    start.replay = replay;
    start.mix = line.mix;
    start.abxLog = abxLog.get();
    // The window first, then the sound.
    HoldSoundStart();
    TfrmVortelle frmVortelle(start);
    const std::unique_ptr<QSocketNotifier> closeSignals = CloseWindowOnSignals(frmVortelle);
    frmVortelle.show();
    // The exposure comes from the window system through the event loop, after this.
    AfterFirstExposure afterExposure;
    if (QWindow* window = frmVortelle.windowHandle())
        window->installEventFilter(&afterExposure);
    else
        AfterTheWindowShows();
    const int result = QApplication::exec();
    if (!line.audioStatsFile.isEmpty())
        WriteAudioStats(line.audioStatsFile);
    return result;
}

// The output devices, one name per line, as --device takes them.
int ListDevices()
{
    const std::vector<std::string> names = AudioListOutputDevices();
    if (names.empty()) {
        std::fputs("vortelle: the sound system lists no output device\n", stderr);
        return kFailure;
    }
    for (const std::string& name : names)
        std::printf("%s\n", name.c_str());
    return kSuccess;
}

int Render(const WavExportJob& job, bool outputClosed)
{
    if (job.output == kStandardOutputName && outputClosed) {
        PrintError("Cannot write standard output: it is closed");
        return kFailure;
    }
    // An interrupted rendering leaves no temporary file; a file size limit is an error that says
    // so, not a signal that ends the program before it can clean up.
    RemoveTemporaryFileOnSignals();
    ::signal(SIGXFSZ, SIG_IGN);
    try {
        const WavExportResult result = ExportWav(job);
        if (const QString bad = BadSamplesRendered(result.badSamples); !bad.isEmpty())
            std::fprintf(stderr, "vortelle: %s\n", bad.toLocal8Bit().constData());
    } catch (const FileExistsError& error) {
        PrintError(error.what(), " (--force replaces it)");
        return kFailure;
    }
    return kSuccess;
}

// The scene's figures as JSON on standard output.
int PrintGains(const CommandLine& line, bool outputClosed)
{
    if (outputClosed) {
        PrintError("Cannot write standard output: it is closed");
        return kFailure;
    }
    const FieldScene scene = CommandLineFieldScene(line.speakers, line.srcRot, line.camRot);
    const SceneMixFigures figures = DescribeMix(SceneWithListenerAt(scene, SpriteCentre(line.listener)));
    WriteWholeFile(kStandardOutputName, false, GainsJson(figures, line.mix));
    return kSuccess;
}

// The field map as a picture or a table. The picture's legend needs fonts, and so an application
// of Qt's, on the platform that draws without a screen.
int WriteMap(int argc, char* argv[], const CommandLine& line, bool outputClosed)
{
    if (line.mapFile == kStandardOutputName && outputClosed) {
        PrintError("Cannot write standard output: it is closed");
        return kFailure;
    }
    RemoveTemporaryFileOnSignals();
    ::signal(SIGXFSZ, SIG_IGN);
    const FieldMap map =
        MakeFieldMap(kClientArea, CommandLineFieldScene(line.speakers, line.srcRot, line.camRot));
    try {
        if (line.mapFile.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            const QGuiApplication application(argc, argv);
            const QImage picture = FieldMapPictureWithSprites(map, line.speakers, NormalizeAngle(line.srcRot),
                                                              line.listener, NormalizeAngle(line.camRot));
            WriteWholeFile(line.mapFile, line.mapReplace, PngBytes(picture));
        } else {
            WriteWholeFile(line.mapFile, line.mapReplace, FieldMapCsv(map));
        }
    } catch (const FileExistsError& error) {
        PrintError(error.what(), " (--force replaces it)");
        return kFailure;
    }
    return kSuccess;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread: the environment is set while nothing else can read it.
    KeepOpenAlOffTheSoundServer();
    AskSoundServerForLatency(kServerLatencyMs);
    const bool outputClosed = OpenStandardDescriptors();
    try {
        const CommandLine line = ParseCommandLine(Arguments(argc, argv));
        switch (line.mode) {
        case CommandLine::Mode::Help:
            std::fputs(UsageText().toLocal8Bit().constData(), stdout);
            return kSuccess;
        case CommandLine::Mode::Version:
            std::printf("vortelle %s\n", VORTELLE_VERSION);
            return kSuccess;
        case CommandLine::Mode::Render:
            return Render(line.render, outputClosed);
        case CommandLine::Mode::Gains:
            return PrintGains(line, outputClosed);
        case CommandLine::Mode::Map:
            return WriteMap(argc, argv, line, outputClosed);
        case CommandLine::Mode::ListDevices:
            return ListDevices();
        case CommandLine::Mode::ListLaws:
            std::fputs(LawList().c_str(), stdout);
            return kSuccess;
        case CommandLine::Mode::ListDistanceModels:
            std::fputs(DistanceModelList().c_str(), stdout);
            return kSuccess;
        case CommandLine::Mode::Window:
            return RunWindow(argc, argv, line);
        }
    } catch (const FileExistsError& error) {
        PrintError(error.what(), " (--force replaces it)");
        return kFailure;
    } catch (const CommandLineError& error) {
        PrintError(error.what());
        return kUsage;
    } catch (const std::exception& error) {
        PrintError(error.what());
        return kFailure;
    }
    return kFailure;
}
