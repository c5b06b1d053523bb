#include "audio/playback.h"

#include "audio/audiolayer.h"
#include "audio/audiosettings.h"
#include "audio/spatialdsp.h"

Playback::Playback(Scene& scene, const std::function<QByteArray()>& music)
{
    if (!AudioInit(kDefaultOutputDevice, kMusicSampleRate))
        return; // no output device: the window works without sound
    AudioSetFloatDsp(true);

    QByteArray bytes;
    try {
        bytes = music();
    } catch (...) {
        AudioFree();
        throw;
    }
    const AudioHandle handle = AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes = QByteArray(); // the layer keeps no reference to them

    // A handle of 0 is refused by each of these without effect.
    AudioSetLoop(handle, true);
    AudioAttachDsp(handle, SpatialDSP, &scene, kSpatialDspPriority);
    AudioPlay(handle, false);

    QObject::connect(&outputWatch_, &QTimer::timeout, [] { AudioService(); });
    outputWatch_.start(kOutputWatchInterval);
}

Playback::~Playback()
{
    outputWatch_.stop();
    AudioStop();
    AudioFree();
}
