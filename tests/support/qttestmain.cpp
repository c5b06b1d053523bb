#include "app/startup.h"
// Every window plays through the playback, which makes a binaural mix.
#include "openalsuppression.h"
#include "watchdog.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestWatchdog watchdog;
    ::testing::InitGoogleTest(&argc, argv);
    PrepareApplication(false);
    QApplication app(argc, argv);
    InstallStandInFonts();
    return RUN_ALL_TESTS();
}
