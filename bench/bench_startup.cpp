// How long the program takes from its start to its window on the screen, against a bare Qt window
// of the same size (barewindow) in the same run, as a user sees it: the time from starting the
// process to the X server mapping its window (MapNotify of a top-level window whose _NET_WM_PID is
// the process), a median over several starts of each, taken in turns, with a sound server running.
// Beside the times it gives the processor time that each process's threads had had by then (the
// scheduler's count: it holds better than the time on a busy machine) and the shared objects that
// each has mapped: what the dynamic loader had to load and relocate before the window.
//
//   bench_startup [--here] [STARTS [PROGRAM [ARGUMENT...]]]
//   bench_startup [--here] --once PROGRAM [ARGUMENT...]
//
// STARTS of each (15 by default, at least 7); PROGRAM is the vortelle built beside this. By
// default it starts servers of its own in a new folder under /tmp, as the end-to-end tests do
// (tests/e2e/servers: Xvfb, and PulseAudio with a null sink on a private socket, reached through
// SDL's pulseaudio driver), and stops them at the end. With --here it uses the X server and sound
// server that its environment names (DISPLAY, PULSE_SERVER, SDL_AUDIODRIVER...).
//
// --once starts PROGRAM once, prints the milliseconds to its window and ends: a whole command for a
// tool that times commands side by side, e.g. with the servers started by hand,
//
//   tests/e2e/servers start /tmp/s
//   env $(cat /tmp/s/env) build/release/bench/bench_startup --here --once build/release/app/vortelle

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
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <tuple>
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

// The shared objects (lib*.so*, plugins) that a process has mapped.
int SharedObjects(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> objects;
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            objects.insert(line.substr(path));
    }
    return static_cast<int>(objects.size());
}

// The processor time that a process's threads have had so far, in milliseconds (the scheduler's own
// count, in nanoseconds, of each thread that still runs).
double ProcessorMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double ns = 0.0;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double running = 0.0;
        if (schedstat >> running)
            ns += running;
    }
    return ns / 1e6;
}

struct Start {
    double ms;          // from the start of the process to its window mapped
    double processorMs; // the processor time its threads had had by then
    int objects;        // the shared objects it had mapped then
};

// Starts the program and returns the milliseconds until the X server maps a window of it; nothing
// when none comes within the time. The program is ended afterwards.
std::optional<Start> TimeToWindow(Display* display, const std::vector<std::string>& command)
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

    std::optional<Start> took;
    const Clock::time_point give_up = start + std::chrono::seconds(20);
    while (!took && Clock::now() < give_up) {
        while (!took && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && WindowPid(display, event.xmap.window) == pid) {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                took = Start{ms, ProcessorMs(pid), SharedObjects(pid)};
            }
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

void Print(const char* what, const std::vector<double>& times, const std::vector<double>& processor,
           const std::vector<double>& objects)
{
    std::printf("%-9s median %7.1f ms, fastest %7.1f ms, slowest %7.1f ms over %zu starts; processor "
                "%6.1f ms; %.0f shared objects mapped\n",
                what, Median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), times.size(), Median(processor),
                Median(objects));
}

// The end-to-end tests' servers in a folder of their own, for as long as this lives; their
// environment is this process's from then on.
class Servers {
public:
    Servers()
    {
        char folder[] = "/tmp/bench_startup.XXXXXX";
        if (!::mkdtemp(folder)) {
            std::perror("bench_startup: mkdtemp");
            return;
        }
        dir_ = folder;
        const std::string start =
            std::string("'") + VORTELLE_SERVERS_SCRIPT + "' start '" + dir_ + "' pulseaudio";
        if (std::system(start.c_str()) != 0) {
            std::fprintf(stderr, "bench_startup: the servers did not start (%s)\n", start.c_str());
            return;
        }
        if (std::filesystem::exists(dir_ + "/no-sound")) {
            std::fprintf(stderr, "bench_startup: no sound server: ");
            std::ifstream why(dir_ + "/no-sound");
            std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(why), {}).c_str());
            return;
        }
        std::ifstream env(dir_ + "/env");
        std::string line;
        while (std::getline(env, line)) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                ::setenv(line.substr(0, equals).c_str(), line.substr(equals + 1).c_str(), 1);
        }
        ready_ = true;
    }
    ~Servers()
    {
        if (dir_.empty())
            return;
        const std::string stop = std::string("'") + VORTELLE_SERVERS_SCRIPT + "' stop '" + dir_ + "'";
        if (std::system(stop.c_str()) != 0)
            std::fprintf(stderr, "bench_startup: the servers did not stop (%s)\n", stop.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Servers(const Servers&) = delete;
    Servers& operator=(const Servers&) = delete;

    bool Ready() const { return ready_; }

private:
    std::string dir_;
    bool ready_ = false;
};

int Measure(int starts, const std::vector<std::string>& program, const std::vector<std::string>& bare)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_startup: no X server (DISPLAY)\n");
        return 1;
    }
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* server = std::getenv("PULSE_SERVER");
    std::printf("the program: %s; SDL_AUDIODRIVER=%s, PULSE_SERVER=%s, DISPLAY=%s\n", program[0].c_str(),
                driver ? driver : "(unset)", server ? server : "(unset)", std::getenv("DISPLAY"));

    // Once each first, so that both start from the same caches.
    TimeToWindow(display, program);
    TimeToWindow(display, bare);
    std::vector<double> programTimes, programProcessor, programObjects;
    std::vector<double> bareTimes, bareProcessor, bareObjects;
    for (int i = 0; i < starts; ++i) {
        for (const auto& [command, times, processor, objects] :
             {std::tuple{&program, &programTimes, &programProcessor, &programObjects},
              std::tuple{&bare, &bareTimes, &bareProcessor, &bareObjects}}) {
            const std::optional<Start> took = TimeToWindow(display, *command);
            if (!took) {
                std::fprintf(stderr, "bench_startup: %s showed no window\n", (*command)[0].c_str());
                XCloseDisplay(display);
                return 1;
            }
            times->push_back(took->ms);
            processor->push_back(took->processorMs);
            objects->push_back(took->objects);
        }
    }
    Print("vortelle", programTimes, programProcessor, programObjects);
    Print("bare Qt", bareTimes, bareProcessor, bareObjects);
    std::printf("ratio of the medians: %.2f (processor time: %.2f)\n",
                Median(programTimes) / Median(bareTimes), Median(programProcessor) / Median(bareProcessor));
    XCloseDisplay(display);
    return 0;
}

int MeasureOnce(const std::vector<std::string>& program)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_startup: no X server (DISPLAY)\n");
        return 1;
    }
    const std::optional<Start> took = TimeToWindow(display, program);
    XCloseDisplay(display);
    if (!took) {
        std::fprintf(stderr, "bench_startup: %s showed no window\n", program[0].c_str());
        return 1;
    }
    std::printf("%.1f ms, processor %.1f ms, %d shared objects mapped\n", took->ms, took->processorMs,
                took->objects);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool here = false;
    bool once = false;
    while (!arguments.empty() && arguments.front().starts_with("--")) {
        if (arguments.front() == "--here")
            here = true;
        else if (arguments.front() == "--once")
            once = true;
        else {
            std::fprintf(stderr, "usage: bench_startup [--here] [STARTS [PROGRAM [ARGUMENT...]]]\n"
                                 "       bench_startup [--here] --once PROGRAM [ARGUMENT...]\n");
            return 2;
        }
        arguments.erase(arguments.begin());
    }
    if (once && arguments.empty()) {
        std::fprintf(stderr, "bench_startup: --once needs the program to start\n");
        return 2;
    }
    const int starts = !once && !arguments.empty() ? std::atoi(arguments.front().c_str()) : 15;
    if (starts < 7) {
        std::fprintf(stderr, "bench_startup: at least 7 starts of each, for medians that hold\n");
        return 2;
    }
    std::vector<std::string> program = {VORTELLE_EXECUTABLE};
    if (once)
        program = arguments;
    else if (arguments.size() > 1)
        program.assign(arguments.begin() + 1, arguments.end());
    const std::vector<std::string> bare = {BAREWINDOW_EXECUTABLE};

    std::optional<Servers> servers;
    if (!here) {
        servers.emplace();
        if (!servers->Ready())
            return 1;
    }
    return once ? MeasureOnce(program) : Measure(starts, program, bare);
}
