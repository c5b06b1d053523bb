// How long the program takes from its start to its window on the screen, against a bare Qt window
// of the same size (barewindow) in the same run: the time from starting the process to the X
// server mapping its window, a median over several starts of each, taken in turns.
//
//   bench_startup [STARTS [PROGRAM [ARGUMENT...]]]
//
// STARTS of each (15 by default); PROGRAM is the vortelle built beside this. It needs an X server
// (DISPLAY), and for the program's sound a sound server: the end-to-end tests' servers serve,
//
//   tests/e2e/servers start /tmp/servers && env $(cat /tmp/servers/env) build/release/bench/bench_startup
//
// and it says which driver the program's sound would have (SDL_AUDIODRIVER, as the servers set it).

#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The process that owns a window, as its toolkit says (_NET_WM_PID); 0 when it does not say.
long WindowPid(Display* display, Window window)
{
    const Atom property = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data)
            == Success
        && data && items == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// Starts the program and returns the milliseconds until the X server maps a window of it; nothing
// when none comes within the time. The program is ended afterwards.
std::optional<double> TimeToWindow(Display* display, const std::vector<std::string>& command)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True); // drops the events of the starts before

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> arguments;
        for (const std::string& part : command)
            arguments.push_back(const_cast<char*>(part.c_str()));
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(127);
    }

    std::optional<double> took;
    const Clock::time_point give_up = start + std::chrono::seconds(20);
    while (!took && Clock::now() < give_up) {
        while (!took && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && WindowPid(display, event.xmap.window) == pid)
                took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        if (took)
            break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(ConnectionNumber(display), &readable);
        timeval wait{0, 10000};
        select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return took;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void Print(const char* what, const std::vector<double>& times)
{
    std::printf("%-9s median %7.1f ms, fastest %7.1f ms, slowest %7.1f ms over %zu starts\n", what,
                Median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), times.size());
}

} // namespace

int main(int argc, char* argv[])
{
    const int starts = argc > 1 ? std::atoi(argv[1]) : 15;
    std::vector<std::string> program = {VORTELLE_EXECUTABLE};
    if (argc > 2)
        program.assign(argv + 2, argv + argc);
    std::vector<std::string> bare = {BAREWINDOW_EXECUTABLE};

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_startup: no X server (DISPLAY)\n");
        return 1;
    }
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    std::printf("the program: %s; SDL_AUDIODRIVER=%s\n", program[0].c_str(), driver ? driver : "(unset)");

    // Once each first, so that both start from the same caches.
    TimeToWindow(display, program);
    TimeToWindow(display, bare);
    std::vector<double> programTimes;
    std::vector<double> bareTimes;
    for (int i = 0; i < starts; ++i) {
        for (const auto& [command, times] :
             {std::pair{&program, &programTimes}, std::pair{&bare, &bareTimes}}) {
            const std::optional<double> took = TimeToWindow(display, *command);
            if (!took) {
                std::fprintf(stderr, "bench_startup: %s showed no window\n", (*command)[0].c_str());
                return 1;
            }
            times->push_back(*took);
        }
    }
    Print("vortelle", programTimes);
    Print("bare Qt", bareTimes);
    std::printf("ratio of the medians: %.2f\n", Median(programTimes) / Median(bareTimes));
    XCloseDisplay(display);
    return 0;
}
