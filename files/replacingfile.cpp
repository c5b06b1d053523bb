#include "files/replacingfile.h"

#include "files/filename.h"
#include "files/filetype.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>

#include <linux/magic.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <random>

namespace {

constexpr std::array kCleanupSignals = {SIGINT, SIGTERM, SIGHUP};

// The temporary file that a signal handler removes; one at a time.
std::atomic<const char*> temporaryBeingWritten{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");

extern "C" void RemoveTemporaryAndEnd(int signal)
{
    if (const char* path = temporaryBeingWritten.load())
        ::unlink(path);
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    // Blocked until the handler returns, then the default action ends the program.
    ::raise(signal);
}

// Holds back the cleanup signals, on this thread, for its life: while a temporary file comes and
// goes, and while its name is published to the handler.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kCleanupSignals)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

QString Quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

[[noreturn]] void ThrowExists(const QString& name)
{
    throw FileExistsError(MessageBytes(QStringLiteral("Cannot write %1: it exists already").arg(name)));
}

// The folder of a path, as a path: "." for a name without one.
QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// The name a symbolic link leads to, link after link, as far as a name that is no link (or names
// nothing yet); the path itself when it is no link.
QByteArray FollowLinks(QByteArray path, const QString& name)
{
    // As many links as the system follows in one path.
    constexpr int kMostLinks = 40;
    for (int links = 0;; ++links) {
        struct stat status = {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        if (links == kMostLinks)
            ThrowSystemWriteError(name, ELOOP);
#if defined(__linux__)
        // A link in /proc leads to a file that a process has open (as /dev/stdout does): that file
        // is written into where it is open, never replaced.
        struct statfs folder = {};
        if (::statfs(FolderOf(path).constData(), &folder) == 0 && folder.f_type == PROC_SUPER_MAGIC)
            ThrowWriteError(name,
                            QStringLiteral("it leads through /proc to a file that a program has open; for "
                                           "standard output, give -"));
#endif
        char text[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), text, sizeof text);
        if (length < 0)
            ThrowSystemWriteError(name, errno);
        if (length == sizeof text)
            ThrowSystemWriteError(name, ENAMETOOLONG);
        const QByteArray leadsTo(text, length);
        path = leadsTo.startsWith('/') || !path.contains('/') ? leadsTo : FolderOf(path) + '/' + leadsTo;
    }
}

// A name for the temporary file, unused when it was looked for.
QByteArray RandomPart()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    QByteArray part;
    for (int i = 0; i < 8; ++i)
        part.append(kLetters[pick(device)]);
    return part;
}

} // namespace

ReplacingFile::ReplacingFile(const QString& target, bool replace, std::optional<FileIdentity> keep)
    : name_(Quoted(target))
    , replace_(replace)
{
    const QByteArray given = FileNameToBytes(target);
    if (given.isEmpty())
        ThrowWriteError(name_, QStringLiteral("the name is empty"));
    if (given.endsWith('/'))
        ThrowWriteError(name_, QStringLiteral("it names a folder"));
    target_ = FollowLinks(given, name_);
    if (target_.endsWith('/'))
        ThrowWriteError(name_, QStringLiteral("it leads to a folder"));

    struct stat existing = {};
    if (::lstat(target_.constData(), &existing) == 0) {
        if (const QString why = SpecialFileType(existing.st_mode); !why.isEmpty())
            ThrowWriteError(name_, why);
        if (keep && IdentityOf(existing) == *keep)
            ThrowWriteError(name_, QStringLiteral("it is the music file being rendered"));
        if (!replace)
            ThrowExists(name_);
    } else if (errno != ENOENT) {
        ThrowSystemWriteError(name_, errno);
    }

    const qsizetype slash = target_.lastIndexOf('/');
    const QByteArray base = target_.mid(slash + 1);
    folder_ = FolderOf(target_);
    // A hidden name beside the target, after it when that fits in the longest name a folder takes.
    const QByteArray prefix = target_.left(slash + 1) + '.' + (base.size() <= 200 ? base : "vortelle") + '.';

    const HeldSignals held;
    for (int attempt = 0; descriptor_ < 0; ++attempt) {
        temporary_ = prefix + RandomPart() + ".part";
        descriptor_ = ::open(temporary_.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
        if (descriptor_ >= 0 || (errno == EEXIST && attempt < 100))
            continue;
        // A folder that is there and still says "no such file" takes no new files, as /proc.
        struct stat folder = {};
        if (errno == ENOENT && ::stat(folder_.constData(), &folder) == 0 && S_ISDIR(folder.st_mode))
            ThrowWriteError(name_,
                            QStringLiteral("its folder \"%1\" takes no new files (the rendering is written "
                                           "beside it first)")
                                .arg(FileNameFromBytes(folder_)));
        ThrowSystemWriteError(name_, errno);
    }
    const char* none = nullptr;
    temporaryBeingWritten.compare_exchange_strong(none, temporary_.constData());
}

std::optional<int> OpenPipeOrDevice(const QString& target)
{
    const QByteArray path = FileNameToBytes(target);
    struct stat status = {};
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0
        || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))
        return std::nullopt;
    // Without waiting: a pipe that no program reads is an error, not a wait without end.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENXIO && S_ISFIFO(status.st_mode))
            ThrowWriteError(Quoted(target), QStringLiteral("it is a pipe that no program reads"));
        ThrowSystemWriteError(Quoted(target), error);
    }
    // The file opened is the one looked at, not one put in its place meanwhile.
    if (::fstat(descriptor, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
        ::close(descriptor);
        ThrowWriteError(Quoted(target), QStringLiteral("it changed while it was opened"));
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return descriptor;
}

ReplacingFile::~ReplacingFile()
{
    const HeldSignals held;
    if (descriptor_ >= 0)
        ::close(descriptor_);
    if (!committed_)
        ::unlink(temporary_.constData());
    const char* mine = temporary_.constData();
    temporaryBeingWritten.compare_exchange_strong(mine, nullptr);
}

void ReplacingFile::Commit()
{
    if (::fsync(descriptor_) != 0)
        ThrowSystemWriteError(name_, errno);
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0)
        ThrowSystemWriteError(name_, errno);

    {
        const HeldSignals held;
        if (!replace_)
            CommitWithoutReplacing();
        else if (::rename(temporary_.constData(), target_.constData()) != 0)
            ThrowSystemWriteError(name_, errno);
        committed_ = true;
        const char* mine = temporary_.constData();
        temporaryBeingWritten.compare_exchange_strong(mine, nullptr);
    }

    // The new name on the disk too. The file is in place already: a folder that cannot be synced
    // (some file systems refuse) changes nothing for it.
    const int folder = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void ReplacingFile::CommitWithoutReplacing()
{
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target_.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST)
        ThrowExists(name_);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        ThrowSystemWriteError(name_, errno);
#endif
    // A file system (or a system other than Linux) that cannot refuse to replace in the same step:
    // look, then rename. Not atomic: a file that another program creates between the two is
    // replaced.
    struct stat existing = {};
    if (::lstat(target_.constData(), &existing) == 0)
        ThrowExists(name_);
    if (::rename(temporary_.constData(), target_.constData()) != 0)
        ThrowSystemWriteError(name_, errno);
}

void RemoveTemporaryFileOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : kCleanupSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kCleanupSignals) {
        struct sigaction previous = {};
        ::sigaction(signal, &action, &previous);
        if (previous.sa_handler == SIG_IGN)
            ::sigaction(signal, &previous, nullptr);
    }
}
