#include "app/startup.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    PrepareApplication(false);
    QApplication app(argc, argv);
    InstallStandInFonts();
    return RUN_ALL_TESTS();
}
