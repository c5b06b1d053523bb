#pragma once

// Runs a program as a child process with arguments that are bytes (QProcess takes QStrings, which
// cannot carry a file name that is not UTF-8), and with what the tests of files and signals need:
// a working folder, a umask, a file size limit, standard output on a given descriptor, or the
// unprivileged user when the tests run as root.

#include <QByteArray>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

struct ChildOptions {
    std::vector<QByteArray> environment; // NAME=value, added to this process's environment
    QByteArray workingFolder;            // empty: this process's
    std::optional<mode_t> umask;
    std::optional<rlim_t> fileSizeLimit; // RLIMIT_FSIZE in bytes, SIGXFSZ left at its default
    int standardOutput = -1;             // a descriptor for the child's standard output; -1: a pipe
    bool unprivileged = false;           // when this process is root: run as nobody (65534)
};

struct ChildOutcome {
    int status = 0; // as waitpid gives it
    bool timedOut = false;
    QByteArray out;
    QByteArray err;

    bool Exited(int code) const { return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool Signalled(int signal) const
    {
        return !timedOut && WIFSIGNALED(status) && WTERMSIG(status) == signal;
    }
};

class ChildProcess {
public:
    ChildProcess(const QByteArray& program, const std::vector<QByteArray>& arguments,
                 const ChildOptions& options = {})
    {
        // Everything the child needs is made before fork: after it, only system calls.
        std::vector<QByteArray> argumentBytes{program};
        argumentBytes.insert(argumentBytes.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (QByteArray& argument : argumentBytes)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<QByteArray> environmentBytes;
        for (char** variable = environ; *variable; ++variable)
            environmentBytes.emplace_back(*variable);
        for (const QByteArray& variable : options.environment) {
            const QByteArray name = variable.left(variable.indexOf('=') + 1);
            std::erase_if(environmentBytes, [&](const QByteArray& v) { return v.startsWith(name); });
            environmentBytes.push_back(variable);
        }
        std::vector<char*> envp;
        for (QByteArray& variable : environmentBytes)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const bool dropToNobody = options.unprivileged && ::geteuid() == 0;

        int outPipe[2] = {-1, -1};
        int errPipe[2] = {-1, -1};
        if (options.standardOutput < 0 && ::pipe2(outPipe, O_CLOEXEC) != 0)
            std::abort();
        if (::pipe2(errPipe, O_CLOEXEC) != 0)
            std::abort();

        pid_ = ::fork();
        if (pid_ < 0)
            std::abort();
        if (pid_ == 0) {
            ::dup2(options.standardOutput >= 0 ? options.standardOutput : outPipe[1], STDOUT_FILENO);
            ::dup2(errPipe[1], STDERR_FILENO);
            // The signals the tests send act as they would on a program started from a shell.
            struct sigaction defaultAction = {};
            defaultAction.sa_handler = SIG_DFL;
            for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
                ::sigaction(signal, &defaultAction, nullptr);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (!options.workingFolder.isEmpty() && ::chdir(options.workingFolder.constData()) != 0)
                ::_exit(127);
            if (options.umask)
                ::umask(*options.umask);
            if (options.fileSizeLimit) {
                const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (dropToNobody
                && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (outPipe[1] >= 0)
            ::close(outPipe[1]);
        ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }

    ~ChildProcess()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int descriptor : {out_, err_}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Reads the child's output until it ends, or kills it after `timeout`.
    ChildOutcome Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        ChildOutcome outcome;
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::vector<std::pair<int*, QByteArray*>> open;
        if (out_ >= 0)
            open.emplace_back(&out_, &outcome.out);
        open.emplace_back(&err_, &outcome.err);
        while (!open.empty()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                outcome.timedOut = true;
                ::kill(pid_, SIGKILL);
                break;
            }
            std::vector<pollfd> polled;
            for (const auto& [descriptor, bytes] : open)
                polled.push_back({*descriptor, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
                break;
            for (std::size_t i = polled.size(); i-- > 0;) {
                if (!(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[65536];
                const ssize_t got = ::read(polled[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    open[i].second->append(buffer, got);
                } else if (got == 0 || errno != EINTR) {
                    ::close(*open[i].first);
                    *open[i].first = -1;
                    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
        // A child that closed its output may still be running.
        while (!outcome.timedOut) {
            const pid_t done = ::waitpid(pid_, &outcome.status, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                return outcome;
            }
            if (std::chrono::steady_clock::now() > end) {
                outcome.timedOut = true;
                ::kill(pid_, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::waitpid(pid_, &outcome.status, 0);
        reaped_ = true;
        return outcome;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
};

// Runs a program to its end.
inline ChildOutcome RunChild(const QByteArray& program, const std::vector<QByteArray>& arguments,
                             const ChildOptions& options = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    ChildProcess child(program, arguments, options);
    return child.Finish(timeout);
}
