#pragma once

#include "scene/scene.h"

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// The music of the window, from its start to its end.
//
// The music is started and looked after on a thread of the playback's own, so that the window
// never waits for it: the constructor returns at once, and the thread sets the audio layer up
// (audio/audiolayer.h): the default output device at 44100 Hz, floating-point samples for the DSP
// callbacks, the music loaded, looping on, the mixing callback attached reading `scene`, playback
// started. The sound starts as soon as the device and the decoder are ready, with the scene of
// that moment. From then on the thread looks at the output device every kOutputWatchInterval
// (audio/audiosettings.h): a device that goes away while the music plays (a headset unplugged, the
// sound server stopped), or that was not there at the start, is opened once one is there; the
// music goes on from where it was. Without a device at the start it says so once on standard error.
//
// The destructor stops and frees everything; once it returns the mixing callback does not run
// again, so a scene that outlives the Playback is never read after it. It waits for the start to
// finish if it has not yet: a fraction of a second at most.
//
// Made and destroyed on the window thread, which must run a Qt event loop for `failed` to be
// called. One Playback uses the audio layer at a time; a second one made meanwhile stays silent.
class Playback {
public:
    // `music` gives the module's bytes: it is called once, on the playback's thread, whether or
    // not there is a device. What it throws is handed to `failed` on the window thread, unless the
    // Playback is gone by then; the music does not play.
    Playback(Scene& scene, std::function<QByteArray()> music, std::function<void(std::exception_ptr)> failed);
    ~Playback();

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

private:
    void Run(std::stop_token stop);
    // Loads the music and plays it; false when `music` failed.
    bool Start(std::stop_token stop);

    Scene& scene_;
    std::function<QByteArray()> music_;
    std::function<void(std::exception_ptr)> failed_;
    QObject windowThread_; // what a failure is handed to the window thread through
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_; // last: starts once everything above is there
};
