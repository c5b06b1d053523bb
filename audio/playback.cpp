// The music's start at the end of the window's creation, and its end when the window closes.

#include "audio/playback.h"

#include "app/errorreport.h"
#include "app/tfrmvortelle.h"
#include "audio/audiolayer.h"
#include "audio/spatialdsp.h"

// The user's music when it serves, otherwise 0 after telling the user why.
AudioHandle TfrmVortelle::LoadUserMusic()
{
    AudioHandle music = 0;
    try {
        const QByteArray bytes = ReadPlayableMusicFile(MusicFile);
        music = AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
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

    // A device that goes away while the music plays (a headset unplugged, the sound server
    // stopped) is opened again once one is there; the music goes on from where it was.
    connect(&OutputWatch, &QTimer::timeout, this, [] { AudioService(); });
    OutputWatch.start(kOutputWatchInterval);
}

void TfrmVortelle::StopPlayback()
{
    OutputWatch.stop();
    AudioStop();
    AudioFree();
    OwnsAudio = false;
}
