#pragma once

#include "scene/scene.h"

#include <QByteArray>
#include <QTimer>

#include <functional>

// The music of the window, from its start to its end.
//
// The constructor starts it: the default output device at 44100 Hz, floating-point samples for
// the DSP callbacks, the music loaded, looping on, the mixing callback attached reading `scene`,
// playback started. The destructor stops and frees everything; once it returns the mixing callback
// does not run again, so a scene that outlives the Playback is never read after it.
//
// Without an output device nothing starts, and the window works without sound. A device that goes
// away while the music plays (a headset unplugged, the sound server stopped) is opened again once
// one is there; the music goes on from where it was.
//
// Made and destroyed on the window thread.
class Playback {
public:
    // `music` gives the module's bytes; it is asked once the device is open, and not at all
    // without one. What it throws leaves the constructor, with the device closed again.
    Playback(Scene& scene, const std::function<QByteArray()>& music);
    ~Playback();

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

private:
    QTimer outputWatch_;
};
