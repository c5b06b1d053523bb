// The music's start at the end of the window's creation, and its end when the window closes.

#include "audio/playback.h"

#include "app/errorreport.h"
#include "app/resourcelookup.h"
#include "app/tfrmvortelle.h"
#include "audio/audiolayer.h"
#include "audio/spatialdsp.h"

#include <QFile>
#include <QFileInfo>

namespace {

MusicFileError FileError(const QString& path, const QString& why)
{
    return MusicFileError(QStringLiteral("Cannot play the music file \"%1\": %2").arg(path, why).toStdString());
}

} // namespace

QByteArray ReadMusicFile(const QString& path)
{
    if (QFileInfo(path).isDir())
        throw FileError(path, QStringLiteral("it is a folder"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, file.errorString());
    return file.readAll();
}

MusicFileError NotAModule(const QString& path)
{
    return FileError(path, QStringLiteral("it is not a music module that Vortelle can read"));
}

QByteArray EmbeddedMusic()
{
    return LoadResource(QStringLiteral("Vortelle"), QStringLiteral("Music"));
}

// The user's music when it serves, otherwise 0 after telling the user why.
AudioHandle TfrmVortelle::LoadUserMusic()
{
    AudioHandle music = 0;
    try {
        const QByteArray bytes = ReadMusicFile(MusicFile);
        music = AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (music == 0)
            throw NotAModule(MusicFile);
    } catch (const MusicFileError& error) {
        ShowError(this, QString::fromLocal8Bit(error.what()) + QStringLiteral(". The built-in music plays instead"));
    }
    return music;
}

void TfrmVortelle::StartPlayback()
{
    if (!AudioInit(kMusicDevice, kMusicSampleRate))
        return; // no output device: the window works without sound
    OwnsAudio = true;
    AudioSetFloatDsp(true);

    AudioHandle music = MusicFile.isEmpty() ? 0 : LoadUserMusic();
    if (music == 0) {
        const QByteArray bytes = EmbeddedMusic();
        music = AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // A handle of 0 is refused by each of these without effect.
    AudioSetLoop(music, true);
    AudioAttachDsp(music, SpatialDSP, static_cast<Scene*>(this), kSpatialDspPriority);
    AudioPlay(music, false);
}

void TfrmVortelle::StopPlayback()
{
    AudioStop();
    AudioFree();
    OwnsAudio = false;
}
