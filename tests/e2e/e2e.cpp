#include "e2e.h"

#include "support/samples.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace e2e {

namespace {

std::runtime_error Failure(const QString& what)
{
    return std::runtime_error(what.toStdString());
}

// Long-running children end with the test: one that crashes must not leave the program playing
// into the next test, nor holding the output that ctest waits on.
void EndWithThisProcess(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

QProcessEnvironment Environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString dir = environment.value(QStringLiteral("VORTELLE_E2E_DIR"));
    QFile file(dir + QStringLiteral("/env"));
    if (dir.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("the servers' environment is missing (VORTELLE_E2E_DIR=%1)").arg(dir));
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            environment.insert(QString::fromLocal8Bit(line.left(equals)),
                               QString::fromLocal8Bit(line.mid(equals + 1)));
    }
    return environment;
}

QString Run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    return RunIn(Environment(), program, arguments, timeoutMs);
}

QString RunIn(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments,
              int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw Failure(QStringLiteral("%1 %2 did not finish").arg(program, arguments.join(' ')));
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw Failure(
            QStringLiteral("%1 %2 failed: %3")
                .arg(program, arguments.join(' '), QString::fromLocal8Bit(process.readAllStandardError())));
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString Xdotool(const QStringList& arguments)
{
    return Run(QStringLiteral("xdotool"), arguments);
}

void Gesture(QPoint at, const QString& button, const std::vector<QPoint>& steps, double pauseSeconds)
{
    const QString pause = QString::number(pauseSeconds);
    QStringList arguments = {"mousemove", QString::number(at.x()), QString::number(at.y()), "mousedown",
                             button};
    for (const QPoint& step : steps)
        arguments << "sleep" << pause << "mousemove_relative"
                  << "--" << QString::number(step.x()) << QString::number(step.y());
    arguments << "sleep" << pause << "mouseup" << button;
    Xdotool(arguments);
}

void Drag(QPoint from, QPoint by)
{
    constexpr int kSteps = 10;
    Gesture(from, QStringLiteral("1"), std::vector<QPoint>(kSteps, QPoint(by.x() / kSteps, by.y() / kSteps)),
            0.02);
}

namespace {

// The program's environment. Its latency is pinned to where it starts (9 ms on PulseAudio, periods
// of 128 frames on PipeWire's own protocol), unless the test's own environment sets it or the test
// takes the variable out (`unset`): the latency that grows where the sound runs dry opens the
// device again, and right after that PulseAudio's null sink can hold the new stream back while it
// catches up (seen: 1.19 s of sink latency in the first reading), which tests of other things
// would take for their own failure. The soak and the latency benchmark judge the growing latency
// itself.
QProcessEnvironment ProgramEnvironment(const QStringList& unset = {})
{
    QProcessEnvironment environment = Environment();
    for (const auto& [name, value] :
         {std::pair{QStringLiteral("PULSE_LATENCY_MSEC"), QStringLiteral("9")},
          std::pair{QStringLiteral("VORTELLE_DEVICE_PERIOD"), QStringLiteral("128")}}) {
        if (!environment.contains(name) && !unset.contains(name))
            environment.insert(name, value);
    }
    for (const QString& name : unset)
        environment.remove(name);
    return environment;
}

} // namespace

Vortelle::Vortelle(const QStringList& arguments)
{
    process_.setProcessEnvironment(ProgramEnvironment());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndWithThisProcess(process_);
    process_.start(QStringLiteral(VORTELLE_EXECUTABLE), arguments);
    if (!process_.waitForStarted())
        throw Failure(QStringLiteral("vortelle did not start"));
}

Vortelle::Vortelle(const QStringList& arguments, const QStringList& unset)
{
    process_.setProcessEnvironment(ProgramEnvironment(unset));
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setStandardOutputFile(QProcess::nullDevice());
    EndWithThisProcess(process_);
    process_.start(QStringLiteral(VORTELLE_EXECUTABLE), arguments);
    if (!process_.waitForStarted())
        throw Failure(QStringLiteral("vortelle did not start"));
}

QString Vortelle::StandardError()
{
    return QString::fromLocal8Bit(process_.readAllStandardError());
}

Vortelle::~Vortelle()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

QString Vortelle::WaitForWindow(int timeoutMs)
{
    const QString pid = QString::number(process_.processId());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && process_.state() == QProcess::Running) {
        // The mapped window of this process whose title is the program's.
        QProcess search;
        search.setProcessEnvironment(Environment());
        search.start(QStringLiteral("xdotool"),
                     {"search", "--onlyvisible", "--pid", pid, "--name", "^Vortelle$"});
        search.waitForFinished();
        const QString found = QString::fromLocal8Bit(search.readAllStandardOutput()).trimmed();
        if (!found.isEmpty()) {
            window_ = found.split('\n').first();
            return window_;
        }
        QThread::msleep(100);
    }
    return {};
}

QRect Vortelle::WindowGeometry() const
{
    // "X=669\nY=133\nWIDTH=411\nHEIGHT=304\n…"
    const QString shell = Xdotool({"getwindowgeometry", "--shell", window_});
    QRect geometry;
    for (const QString& line : shell.split('\n')) {
        const int value = line.section('=', 1).toInt();
        if (line.startsWith("X="))
            geometry.moveLeft(value);
        else if (line.startsWith("Y="))
            geometry.moveTop(value);
        else if (line.startsWith("WIDTH="))
            geometry.setWidth(value);
        else if (line.startsWith("HEIGHT="))
            geometry.setHeight(value);
    }
    return geometry;
}

int Vortelle::Close(int timeoutMs)
{
    Run(QStringLiteral(X11PROBE_EXECUTABLE), {"close", window_});
    if (!process_.waitForFinished(timeoutMs))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

// The script's own waits are bounded (PipeWire's start waits up to 15 s at each of three steps) and
// say what did not come; the time given here is longer than all of them, so that a slow start on a
// loaded machine ends with the script's reason rather than this one's timeout.
constexpr int kSoundServerScriptMs = 60000;

void StopSoundServer()
{
    Run(QStringLiteral(SERVERS_SCRIPT), {"stop-sound", Environment().value("VORTELLE_E2E_DIR")},
        kSoundServerScriptMs);
}

void StartSoundServer()
{
    Run(QStringLiteral(SERVERS_SCRIPT), {"start-sound", Environment().value("VORTELLE_E2E_DIR")},
        kSoundServerScriptMs);
}

void StartSoundServerWithoutSink()
{
    Run(QStringLiteral(SERVERS_SCRIPT), {"start-sound", Environment().value("VORTELLE_E2E_DIR"), "nosink"},
        kSoundServerScriptMs);
}

QString LoadSink()
{
    return Pactl({"load-module", "module-null-sink", "sink_name=vortelle_sink", "format=float32le",
                  "rate=44100", "channels=2"})
        .trimmed();
}

void UnloadSink(const QString& module)
{
    Pactl({"unload-module", module});
}

QImage Screenshot()
{
    QProcess import;
    import.setProcessEnvironment(Environment());
    import.start(QStringLiteral("import"), {"-window", "root", "png:-"});
    if (!import.waitForFinished(20000) || import.exitCode() != 0)
        throw Failure(QStringLiteral("no screenshot"));
    QImage image;
    image.loadFromData(import.readAllStandardOutput(), "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
        }
    }
    return true;
}

QString SaveForInspection(const QString& name, const QImage& shown, const QImage& expected)
{
    const QString stem = Environment().value(QStringLiteral("VORTELLE_E2E_DIR")) + '/' + name;
    shown.save(stem + QStringLiteral("-shown.png"));
    expected.save(stem + QStringLiteral("-expected.png"));
    return stem + QStringLiteral("-{shown,expected}.png");
}

bool CursorHidden()
{
    return Run(QStringLiteral(X11PROBE_EXECUTABLE), {"cursor"}).trimmed() == "hidden";
}

QPoint PointerPosition()
{
    return PointerPosition(Environment());
}

QPoint PointerPosition(const QProcessEnvironment& environment)
{
    QPoint position;
    for (const QString& line : RunIn(environment, "xdotool", {"getmouselocation", "--shell"}).split('\n')) {
        if (line.startsWith("X="))
            position.setX(line.section('=', 1).toInt());
        else if (line.startsWith("Y="))
            position.setY(line.section('=', 1).toInt());
    }
    return position;
}

bool ShowsWithin(QRect onScreen, const QImage& expected, int timeoutMs, QImage* shown)
{
    QImage last;
    QElapsedTimer waited;
    waited.start();
    bool same = false;
    do {
        last = Screenshot().copy(onScreen);
        same = SamePixels(last, expected);
        if (!same)
            QThread::msleep(100);
    } while (!same && waited.elapsed() < timeoutMs);
    if (shown)
        *shown = last;
    return same;
}

std::map<QString, double> ReadAudioStats(const QString& path)
{
    std::map<QString, double> stats;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 2)
                stats[QString::fromLatin1(fields[0])] = fields[1].toDouble();
        }
    }
    return stats;
}

QString Pactl(const QStringList& arguments)
{
    return Run(QStringLiteral("pactl"), arguments);
}

std::vector<float> Record(double seconds, const QString& sink)
{
    QProcess parec;
    parec.setProcessEnvironment(Environment());
    EndWithThisProcess(parec);
    parec.start(QStringLiteral("parec"), {"--device=" + sink + ".monitor", "--format=float32le",
                                          "--rate=44100", "--channels=2", "--latency-msec=20"});
    if (!parec.waitForStarted())
        throw Failure(QStringLiteral("parec did not start"));
    // Read as it records: what the pipe cannot take waits in parec, which drops it when it ends,
    // and a recording not read along is cut short (on a busy machine, to its first 0.37 s).
    QByteArray bytes;
    QElapsedTimer recording;
    recording.start();
    const auto length = static_cast<qint64>(seconds * 1000);
    while (recording.elapsed() < length && parec.state() == QProcess::Running) {
        parec.waitForReadyRead(static_cast<int>(std::clamp<qint64>(length - recording.elapsed(), 1, 100)));
        bytes += parec.readAllStandardOutput();
    }
    parec.terminate();
    parec.waitForFinished();
    bytes += parec.readAllStandardOutput();
    std::vector<float> samples = SamplesFromBytes(bytes);
    if (samples.size() % 2)
        samples.pop_back();
    return samples;
}

bool WaitForSound(double seconds, const QString& sink)
{
    for (double waited = 0.0; waited < seconds; waited += 0.5) {
        const std::vector<float> samples = Record(0.5, sink);
        if (std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; }))
            return true;
    }
    return false;
}

std::vector<float> WithoutGaps(const std::vector<float>& interleaved)
{
    std::vector<float> kept;
    kept.reserve(interleaved.size());
    std::size_t runStart = 0; // the first frame of the current run of silence
    const std::size_t frames = interleaved.size() / 2;
    for (std::size_t frame = 0; frame <= frames; ++frame) {
        const bool silent =
            frame < frames && interleaved[2 * frame] == 0.0f && interleaved[2 * frame + 1] == 0.0f;
        if (silent)
            continue;
        // A run shorter than a gap stays: it is part of the music.
        if (frame - runStart < static_cast<std::size_t>(kGapFrames))
            kept.insert(kept.end(), interleaved.begin() + 2 * runStart, interleaved.begin() + 2 * frame);
        if (frame < frames)
            kept.insert(kept.end(), interleaved.begin() + 2 * frame, interleaved.begin() + 2 * frame + 2);
        runStart = frame + 1;
    }
    return kept;
}

Balance Levels(const std::vector<float>& interleaved)
{
    double left = 0.0;
    double right = 0.0;
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        left += double(interleaved[i]) * interleaved[i];
        right += double(interleaved[i + 1]) * interleaved[i + 1];
    }
    const double frames = std::max<double>(1.0, static_cast<double>(interleaved.size() / 2));
    const auto db = [](double power) { return 10.0 * std::log10(power + 1e-20); };
    return {db(left / frames), db(right / frames)};
}

} // namespace e2e
