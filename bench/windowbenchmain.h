#pragma once

// The main of a benchmark that makes the program's window: offscreen and on SDL's silent dummy
// driver unless the environment names others, with the application set up as the program sets
// it up, the stand-in fonts included.

#include "app/startup.h"

#include <QApplication>
#include <QtGlobal>

#include <benchmark/benchmark.h>

inline int RunWindowBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    PrepareApplication(false);
    QApplication application(argc, argv);
    InstallStandInFonts();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
