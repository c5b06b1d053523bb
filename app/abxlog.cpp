#include "app/abxlog.h"

#include "files/filename.h"
#include "files/filetype.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>

namespace {

QString Quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

constexpr std::size_t kHeaderBytes = sizeof kAbxLogHeader - 1;

// Whether the file begins with the header, and whether it ends with a newline.
struct Ends {
    bool header;
    bool newline;
};

Ends ReadEnds(int descriptor, off_t size, const QString& name)
{
    char first[kHeaderBytes] = {};
    const ssize_t got = ::pread(descriptor, first, kHeaderBytes, 0);
    if (got < 0)
        ThrowSystemWriteError(name, errno);
    char last = 0;
    if (::pread(descriptor, &last, 1, size - 1) != 1)
        ThrowSystemWriteError(name, errno == 0 ? EIO : errno);
    return {static_cast<std::size_t>(got) == kHeaderBytes
                && std::memcmp(first, kAbxLogHeader, kHeaderBytes) == 0,
            last == '\n'};
}

// Holds back SIGPIPE on this thread while a row goes to a stream: a reader that has gone makes
// write() fail with EPIPE, which is reported, and the signal it raised is taken back, rather than
// ending the program.
class QuietPipe {
public:
    QuietPipe()
    {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~QuietPipe()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, SIGPIPE);
            const timespec now = {};
            while (::sigtimedwait(&held, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

    QuietPipe(const QuietPipe&) = delete;
    QuietPipe& operator=(const QuietPipe&) = delete;

private:
    sigset_t previous_;
    bool pendingBefore_ = false;
};

} // namespace

std::string AbxLogRow(Law a, Law b, const AbxTrial& trial)
{
    const time_t seconds = std::chrono::system_clock::to_time_t(trial.answered);
    tm utc = {};
    ::gmtime_r(&seconds, &utc);
    char time[32] = {};
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);

    char row[256] = {};
    std::snprintf(row, sizeof row, "%s,%d,%s,%s,%s,%s,%d,%d,%d,%d\n", time, trial.number, LawName(a),
                  LawName(b), AbxSideName(trial.x), AbxSideName(trial.answer), trial.Correct() ? 1 : 0,
                  trial.listenedA, trial.listenedB, trial.listenedX);
    return row;
}

AbxLog::AbxLog(const QString& path)
    : name_(Quoted(path))
{
    const QByteArray bytes = FileNameToBytes(path);
    if (bytes.isEmpty())
        ThrowWriteError(name_, QStringLiteral("the name is empty"));

    struct stat status = {};
    const bool exists = ::stat(bytes.constData(), &status) == 0;
    stream_ = exists && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
    if (exists && !stream_ && !S_ISREG(status.st_mode)) {
        const QString why = SpecialFileType(status.st_mode);
        ThrowWriteError(name_, why.isEmpty() ? QStringLiteral("it is not a regular file") : why);
    }

    if (stream_) {
        // Without waiting: a pipe that no program reads is an error, not a wait without end.
        descriptor_ = ::open(bytes.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor_ < 0 && errno == ENXIO && S_ISFIFO(status.st_mode))
            ThrowWriteError(name_, QStringLiteral("it is a pipe that no program reads"));
    } else {
        // Read and write: a file that is there is looked at before anything is appended.
        descriptor_ = ::open(bytes.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    }
    if (descriptor_ < 0)
        ThrowSystemWriteError(name_, errno);

    try {
        // The file opened is of the kind looked at, not one put in its place meanwhile.
        if (::fstat(descriptor_, &status) != 0)
            ThrowSystemWriteError(name_, errno);
        const bool streamNow = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode);
        if (streamNow != stream_ || (!stream_ && !S_ISREG(status.st_mode)))
            ThrowWriteError(name_, QStringLiteral("it changed while it was opened"));
        if (stream_) {
            ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);
            headerDue_ = true;
        } else if (status.st_size > 0) {
            const Ends ends = ReadEnds(descriptor_, status.st_size, name_);
            if (!ends.header)
                ThrowWriteError(name_, QStringLiteral("it is not an A/B/X log (its first line is not \"%1\")")
                                           .arg(QLatin1String(kAbxLogHeader, kHeaderBytes - 1)));
            newlineDue_ = !ends.newline;
        }
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

AbxLog::~AbxLog()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void AbxLog::Append(Law a, Law b, const AbxTrial& trial)
{
    std::string text;
    if (stream_) {
        if (headerDue_)
            text = kAbxLogHeader;
    } else {
        struct stat status = {};
        if (::fstat(descriptor_, &status) != 0)
            ThrowSystemWriteError(name_, errno);
        if (status.st_size == 0)
            text = kAbxLogHeader;
        else if (newlineDue_)
            text.push_back('\n');
    }
    text += AbxLogRow(a, b, trial);

    std::optional<QuietPipe> quiet;
    if (stream_)
        quiet.emplace();
    // One write() for the whole row; what the system leaves of it (a signal, a full pipe) follows.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor_, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            ThrowSystemWriteError(name_, written < 0 ? errno : EIO);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    headerDue_ = false;
    newlineDue_ = false;
}
