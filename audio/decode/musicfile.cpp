#include "audio/decode/musicfile.h"

#include "audio/common/audiosettings.h"
#include "audio/common/samplesanitiser.h"
#include "files/filename.h"
#include "files/filereader.h"
#include "files/filetype.h"
#include "resources/resourcelookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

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

// Why a file of this type cannot be music; empty when it can. Opening a pipe or a device could
// wait for ever, or read without end.
QString RefusedType(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    const QString special = SpecialFileType(mode);
    return special.isEmpty() ? QStringLiteral("it is not a regular file") : special;
}

MusicFileError TooLarge(const QString& path)
{
    return FileError(path, QStringLiteral("it is not an audio file, and larger than %1 MiB, too large for a "
                                          "music module")
                               .arg(kMaxModuleFileBytes / (1024 * 1024)));
}

// The places listened at for a sound, spread over the music from its beginning, and how much is
// decoded at each: a few seconds of decoding in all, whatever the music's length.
constexpr int kListeningPlaces = 32;
constexpr std::size_t kListeningFrames = 8192;

// Whether the music makes a sound where it is listened at, its bad samples heard as the mix hears
// them, as silence; `badSamples` says whether any were found.
bool Audible(MusicDecoder& music, bool* badSamples)
{
    std::vector<float> block(2 * kListeningFrames);
    const double duration = music.DurationSeconds();
    for (int place = 0; place < kListeningPlaces; ++place) {
        if (place > 0)
            music.SeekSeconds(duration * place / kListeningPlaces);
        const std::size_t got = music.Read(block.data(), kListeningFrames);
        if (SilenceBadSamples(block.data(), 2 * got) > 0)
            *badSamples = true;
        if (std::any_of(block.begin(), block.begin() + 2 * static_cast<std::ptrdiff_t>(got),
                        [](float s) { return s != 0.0f; }))
            return true;
    }
    return false;
}

} // namespace

QByteArray EmbeddedMusic()
{
    return LoadResource(QStringLiteral("Vortelle"), QStringLiteral("Music"));
}

MusicSource ReadMusicFile(const QString& path, FileIdentity* identity)
{
    const QByteArray name = FileNameToBytes(path);
    // The type first, by name: even opening some devices does something.
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0)
        throw SystemError(path, errno);
    if (const QString why = RefusedType(status.st_mode); !why.isEmpty())
        throw FileError(path, why);

    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        throw SystemError(path, errno);
    auto file = std::make_shared<const OpenFile>(descriptor, path);
    // The file opened is the one to judge, should the name have changed meanwhile.
    if (::fstat(file->Descriptor(), &status) != 0)
        throw SystemError(path, errno);
    if (const QString why = RefusedType(status.st_mode); !why.isEmpty())
        throw FileError(path, why);
    if (identity)
        *identity = IdentityOf(status);

    // Its header tells a module from an audio file, which is not read here but as it plays.
    std::vector<char> header(ModuleProbeBytes());
    ssize_t got = 0;
    do
        got = ::pread(file->Descriptor(), header.data(), header.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw SystemError(path, errno);
    if (got == 0)
        throw FileError(path, QStringLiteral("it is empty"));
    if (!ProbedAsModule(header.data(), static_cast<std::size_t>(got),
                        static_cast<std::uint64_t>(status.st_size))) {
        if (ReadsAsAudio(file, kMusicSampleRate)) {
            MusicSource music;
            music.file = std::move(file);
            return music;
        }
    }
    if (status.st_size > kMaxModuleFileBytes)
        throw TooLarge(path);
    // One byte more than a module may have tells a file that has grown too large since.
    ReadToEndResult read = ReadToEnd(file->Descriptor(), status.st_size, kMaxModuleFileBytes);
    if (read.error != 0)
        throw SystemError(path, read.error);
    if (read.tooLarge)
        throw TooLarge(path);
    QByteArray bytes = std::move(read.bytes);
    if (bytes.isEmpty())
        throw FileError(path, QStringLiteral("it is empty"));
    return bytes;
}

QString CheckPlayable(const MusicSource& music, const QString& path)
{
    QString why;
    const auto decoder = OpenMusicDecoder(music, kMusicSampleRate, &why);
    if (!decoder)
        throw FileError(path, why);
    bool badSamples = false;
    if (!Audible(*decoder, &badSamples)) {
        if (badSamples) // they would play as silence (audio/common/samplesanitiser.h)
            throw FileError(path,
                            QStringLiteral("it makes no sound: its samples are not numbers or far beyond "
                                           "full scale; it may be damaged"));
        throw FileError(path, QStringLiteral("it makes no sound; it may be damaged or cut short"));
    }
    return decoder->Remark();
}

MusicSource ReadPlayableMusicFile(const QString& path, FileIdentity* identity)
{
    MusicSource music = ReadMusicFile(path, identity);
    if (const QString remark = CheckPlayable(music, path); !remark.isEmpty())
        std::fputs(
            MessageBytes(QStringLiteral("vortelle: the music file \"%1\": %2\n").arg(path, remark)).c_str(),
            stderr);
    return music;
}

QString MusicTitle(const MusicSource& music)
{
    const auto decoder = OpenMusicDecoder(music, kMusicSampleRate);
    return decoder ? decoder->Title() : QString();
}
