#include "watchdog.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// How long gdb may take to print the stacks before the program aborts without them.
constexpr int kStackSeconds = 8;

void PrintEveryThreadsStack()
{
    // Yama, where it is on, lets only a process's ancestors trace it unless it says otherwise.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    std::fflush(nullptr);
    const pid_t gdb = fork();
    if (gdb < 0) {
        std::perror("watchdog: fork");
        return;
    }
    if (gdb == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execlp("gdb", "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "set debuginfod enabled off", "-ex",
               "thread apply all bt", static_cast<char*>(nullptr));
        std::perror("watchdog: gdb, which prints the stacks");
        _exit(127);
    }
    for (int waited = 0; waited < kStackSeconds * 10; ++waited) {
        if (waitpid(gdb, nullptr, WNOHANG) == gdb)
            return;
        usleep(100000);
    }
    std::fputs("watchdog: gdb took too long\n", stderr);
    kill(gdb, SIGKILL);
    waitpid(gdb, nullptr, 0);
}

} // namespace

TestWatchdog::TestWatchdog()
{
    const char* value = std::getenv("VORTELLE_TEST_WATCHDOG");
    const int seconds = value ? std::atoi(value) : 0;
    if (seconds > 0)
        thread_ = std::thread([this, seconds] { Watch(seconds); });
}

TestWatchdog::~TestWatchdog()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    finished_.notify_one();
    thread_.join();
}

void TestWatchdog::Watch(int seconds)
{
    {
        std::unique_lock lock(mutex_);
        if (finished_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; }))
            return;
    }
    // Read without a lock from the thread that runs the tests: enough to name the test that hangs.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\nwatchdog: still running after %d s, in %s%s%s; the stack of every thread:\n",
                 seconds, test ? test->test_suite_name() : "no test", test ? "." : "",
                 test ? test->name() : "");
    PrintEveryThreadsStack();
    std::fputs("watchdog: aborting\n", stderr);
    std::abort();
}
