#include "audio/musicfile.h"

#include "audio/audiosettings.h"
#include "audio/filename.h"
#include "audio/musicchannel.h"
#include "resources/resourcelookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace {

// How much of the music is decoded, at most, to hear whether it makes a sound.
constexpr double kAudibleWithinSeconds = 60.0;

MusicFileError FileError(const QString& path, const QString& why)
{
    return MusicFileError(
        MessageBytes(QStringLiteral("Cannot play the music file \"%1\": %2").arg(path, why)));
}

MusicFileError SystemError(const QString& path, int error)
{
    if (error == ENOENT)
        return FileError(path, QStringLiteral("there is no such file"));
    return FileError(path, QString::fromLocal8Bit(std::strerror(error)));
}

// Why a file of this type cannot be music; empty when it can.
QString RefusedType(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    // Opening a pipe or a device could wait for ever, or read without end.
    if (!S_ISREG(mode))
        return QStringLiteral("it is not a regular file");
    return {};
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : descriptor_(descriptor)
    {
    }
    ~Descriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

MusicFileError TooLarge(const QString& path)
{
    return FileError(path, QStringLiteral("it is larger than %1 MB, too large for a music file")
                               .arg(kMaxMusicFileBytes / (1024 * 1024)));
}

bool Audible(MusicChannel& music)
{
    constexpr std::size_t kBlockFrames = 4096;
    std::vector<float> block(2 * kBlockFrames);
    const double seconds = std::min(kAudibleWithinSeconds, music.DurationSeconds());
    const auto frames = static_cast<std::size_t>(std::ceil(seconds * kMusicSampleRate));
    for (std::size_t done = 0; done < frames && !music.Ended(); done += kBlockFrames) {
        music.Render(block.data(), kBlockFrames, true);
        if (std::any_of(block.begin(), block.end(), [](float s) { return s != 0.0f; }))
            return true;
    }
    return false;
}

} // namespace

QByteArray EmbeddedMusic()
{
    return LoadResource(QStringLiteral("Vortelle"), QStringLiteral("Music"));
}

QByteArray ReadMusicFile(const QString& path, FileIdentity* identity)
{
    const QByteArray name = FileNameToBytes(path);
    // The type first, by name: even opening some devices does something.
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0)
        throw SystemError(path, errno);
    if (const QString why = RefusedType(status.st_mode); !why.isEmpty())
        throw FileError(path, why);

    const Descriptor file(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0)
        throw SystemError(path, errno);
    // The file opened is the one to judge, should the name have changed meanwhile.
    if (::fstat(file.Get(), &status) != 0)
        throw SystemError(path, errno);
    if (const QString why = RefusedType(status.st_mode); !why.isEmpty())
        throw FileError(path, why);
    if (status.st_size > kMaxMusicFileBytes)
        throw TooLarge(path);
    if (identity)
        *identity = IdentityOf(status);

    // Read to its end, which may have moved since: one byte more than allowed tells a file that
    // has grown too large.
    QByteArray bytes(static_cast<qsizetype>(status.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        if (size == bytes.size()) {
            if (size > kMaxMusicFileBytes)
                throw TooLarge(path);
            bytes.resize(std::min<qsizetype>(2 * size, kMaxMusicFileBytes + 1));
        }
        const ssize_t got =
            ::read(file.Get(), bytes.data() + size, static_cast<std::size_t>(bytes.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SystemError(path, errno);
        if (got == 0)
            break;
        size += got;
    }
    bytes.truncate(size);
    if (bytes.isEmpty())
        throw FileError(path, QStringLiteral("it is empty"));
    return bytes;
}

void CheckPlayable(const QByteArray& bytes, const QString& path)
{
    QString why;
    auto music = MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                    kMusicSampleRate, 1, &why);
    if (!music)
        throw FileError(path, why);
    if (!Audible(*music)) {
        if (music->BadSamples() > 0) // played as silence (audio/samplesanitiser.h)
            throw FileError(path,
                            QStringLiteral("it makes no sound: its samples are not numbers or far beyond "
                                           "full scale; it may be damaged"));
        throw FileError(path, QStringLiteral("it makes no sound; it may be damaged or cut short"));
    }
}

QByteArray ReadPlayableMusicFile(const QString& path, FileIdentity* identity)
{
    QByteArray bytes = ReadMusicFile(path, identity);
    CheckPlayable(bytes, path);
    return bytes;
}

QString MusicTitle(const QByteArray& bytes)
{
    const auto music =
        MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()), kMusicSampleRate, 1);
    return music ? music->Title() : QString();
}
