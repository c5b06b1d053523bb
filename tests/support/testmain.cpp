// The GoogleTest main of the tests without a window: the tests, under the watchdog.
#include "watchdog.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestWatchdog watchdog;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
