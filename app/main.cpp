// The program's entry: the window until it is closed, or a rendering to a file.

#include "app/commandline.h"
#include "app/startup.h"
#include "app/tfrmvortelle.h"
#include "audio/audiolayer.h"
#include "audio/wavexport.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2 };

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// How the sound went: blocks mixed, the longest time one took, its period, and the blocks for
// which the decoding thread was late, in a file.
void WriteAudioStats(const QString& path)
{
    const AudioTiming timing = AudioGetTiming();
    const double periodMs = timing.sampleRate > 0 ? 1000.0 * timing.periodFrames / timing.sampleRate : 0.0;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()).toStdString());
    file.write(
        QStringLiteral("blocks %1\nlongest_ms %2\nlongest_cpu_ms %3\nblocks_over_quarter_period %4\n"
                       "period_ms %5\nperiod_frames %6\ndecoder_underruns %7\ndecoder_underrun_frames %8\n")
            .arg(timing.blocks)
            .arg(timing.longestMs, 0, 'f', 3)
            .arg(timing.longestCpuMs, 0, 'f', 3)
            .arg(timing.blocksOverQuarterPeriod)
            .arg(periodMs, 0, 'f', 3)
            .arg(timing.periodFrames)
            .arg(timing.decoderUnderruns)
            .arg(timing.decoderUnderrunFrames)
            .toUtf8());
}

int RunWindow(int argc, char* argv[], const CommandLine& line)
{
    PrepareApplication(line.platformGiven);
    const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
    InstallStandInFonts();
    SetApplicationIcon();

    TfrmVortelle frmVortelle(line.musicFile);
    frmVortelle.show();
    const int result = QApplication::exec();
    if (!line.audioStatsFile.isEmpty())
        WriteAudioStats(line.audioStatsFile);
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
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
            ExportWav(line.render);
            return kSuccess;
        case CommandLine::Mode::Window:
            return RunWindow(argc, argv, line);
        }
    } catch (const CommandLineError& error) {
        std::fprintf(stderr, "vortelle: %s\n", error.what());
        return kUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vortelle: %s\n", error.what());
        return kFailure;
    }
    return kFailure;
}
