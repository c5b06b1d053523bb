#include "audio/playback.h"

#include "audio/audiolayer.h"
#include "audio/audiosettings.h"
#include "audio/spatialdsp.h"

#include <QMetaObject>

#include <cstdio>

namespace {

// The layer is one for the program: the threads of two playbacks take turns with it.
std::mutex g_layerInUse;

} // namespace

Playback::Playback(Scene& scene, std::function<QByteArray()> music,
                   std::function<void(std::exception_ptr)> failed)
    : scene_(scene)
    , music_(std::move(music))
    , failed_(std::move(failed))
    , thread_([this](std::stop_token stop) { Run(stop); })
{
}

Playback::~Playback()
{
    thread_.request_stop();
    thread_.join();
}

void Playback::Run(std::stop_token stop)
{
    {
        const std::lock_guard layer(g_layerInUse);
        if (!AudioInit(kDefaultOutputDevice, kMusicSampleRate))
            return; // another playback has the layer
        if (AudioOutputLost())
            std::fputs("vortelle: no output device was found; sound starts when one appears\n", stderr);
        if (!Start(stop)) {
            AudioFree();
            return;
        }
    }
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        wake_.wait_for(lock, stop, kOutputWatchInterval, [] { return false; });
        if (stop.stop_requested())
            break;
        const std::lock_guard layer(g_layerInUse);
        AudioService();
    }
    const std::lock_guard layer(g_layerInUse);
    AudioStop();
    AudioFree();
}

bool Playback::Start(std::stop_token stop)
{
    AudioSetFloatDsp(true);
    QByteArray bytes;
    try {
        bytes = music_();
    } catch (...) {
        QMetaObject::invokeMethod(
            &windowThread_, [this, error = std::current_exception()] { failed_(error); },
            Qt::QueuedConnection);
        return false;
    }
    if (stop.stop_requested())
        return true;
    const AudioHandle handle = AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bytes = QByteArray(); // the layer keeps no reference to them

    // A handle of 0 is refused by each of these without effect.
    AudioSetLoop(handle, true);
    AudioAttachDsp(handle, SpatialDSP, &scene_, kSpatialDspPriority);
    AudioPlay(handle, false);
    return true;
}
