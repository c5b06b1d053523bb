#include "audio/musicfile.h"

#include "audio/audiosettings.h"
#include "audio/musicchannel.h"
#include "resources/resourcelookup.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How much of a module is decoded, at most, to hear whether it makes a sound.
constexpr double kAudibleWithinSeconds = 60.0;

MusicFileError FileError(const QString& path, const QString& why)
{
    return MusicFileError(
        QStringLiteral("Cannot play the music file \"%1\": %2").arg(path, why).toStdString());
}

MusicFileError TooLarge(const QString& path)
{
    return FileError(path, QStringLiteral("it is larger than %1 MB, too large for a music module")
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

QByteArray ReadMusicFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw FileError(path, QStringLiteral("there is no such file"));
    if (info.isDir())
        throw FileError(path, QStringLiteral("it is a folder"));
    // Opening a pipe or a device could wait for ever, or read without end.
    if (!info.isFile())
        throw FileError(path, QStringLiteral("it is not a regular file"));
    if (info.size() > kMaxMusicFileBytes)
        throw TooLarge(path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    const QByteArray bytes = file.read(kMaxMusicFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, file.errorString());
    if (bytes.isEmpty())
        throw FileError(path, QStringLiteral("it is empty"));
    if (bytes.size() > kMaxMusicFileBytes)
        throw TooLarge(path);
    return bytes;
}

void CheckPlayable(const QByteArray& bytes, const QString& path)
{
    auto music = MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                    kMusicSampleRate, 1);
    if (!music)
        throw FileError(path, QStringLiteral("it is not a music module that Vortelle can read"));
    if (!Audible(*music))
        throw FileError(path, QStringLiteral("it makes no sound; it may be damaged or cut short"));
}

QByteArray ReadPlayableMusicFile(const QString& path)
{
    QByteArray bytes = ReadMusicFile(path);
    CheckPlayable(bytes, path);
    return bytes;
}
