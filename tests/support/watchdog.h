#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Makes a test program that hangs fail before CTest's timeout kills it without a word. When the
// environment variable VORTELLE_TEST_WATCHDOG holds a number of seconds (tests/CMakeLists.txt sets
// it a little below each test's timeout), a thread waits that long; if the program is still running
// then, it names the test that runs, prints the stack of every thread (gdb -batch attached to the
// process) on standard error, and aborts. Without the variable it does nothing. A test main holds
// one for the life of its tests.
class TestWatchdog {
public:
    TestWatchdog();
    ~TestWatchdog();
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

private:
    void Watch(int seconds);

    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread thread_;
};
