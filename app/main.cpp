// The program's entry: the window until it is closed, or a rendering to a file.

#include "app/commandline.h"
#include "app/startup.h"
#include "app/tfrmvortelle.h"
#include "audio/render.h"

#include <QApplication>

#include <cstdio>
#include <exception>

namespace {

enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2 };

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

int RunWindow(int argc, char* argv[], const QString& musicFile)
{
    PrepareApplication();
    QApplication application(argc, argv);
    InstallStandInFonts();
    SetApplicationIcon();

    TfrmVortelle frmVortelle(musicFile);
    frmVortelle.show();
    return QApplication::exec();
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
            RenderToWav(line.render);
            return kSuccess;
        case CommandLine::Mode::Window:
            return RunWindow(argc, argv, line.musicFile);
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
