#pragma once

#include <chrono>
#include <memory>

// The sound server (PulseAudio, or PipeWire's PulseAudio server), asked directly over a
// connection of our own before SDL's audio starts, and the few things SDL 2.26 needs done around
// it to stay alive there (see audio/device/sdloutput.cpp).
//
// SDL 2.26's pulseaudio driver copies the names of the server's default sink and default source
// without looking whether there are any: against a server without an output it crashes, in
// SDL_InitSubSystem and on the thread on which it watches the server for new devices. Where the
// server is not one of these (Windows, macOS, no server at all) every answer is "no server".
//
// Each object is one connection, used by one thread at a time; no call (the constructor's
// connecting included) waits longer than the timeout given to the object. A connection that the
// server has ended answers as if there were no server.

struct SoundServerState {
    bool reachable = false; // a server of PulseAudio's protocol answered
    bool pipewire = false;  // it is PipeWire's
    bool hasOutput = false; // it has a default sink, and a default source, that exist
};

class SoundServerConnection {
public:
    explicit SoundServerConnection(std::chrono::milliseconds timeout);
    ~SoundServerConnection();

    SoundServerConnection(SoundServerConnection&&) noexcept;
    SoundServerConnection(const SoundServerConnection&) = delete;
    SoundServerConnection& operator=(const SoundServerConnection&) = delete;

    SoundServerState State();

    // Ends, from the server's side, the connections of this process that give `appName` as their
    // application's name (this one's own aside). Returns how many.
    int EndOwnConnections(const char* appName);

    // Ends, from the server's side, every playback stream of this process. Returns how many.
    int EndOwnStreams();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Keeps the ALSA library from printing its errors ("ALSA lib ...") on standard error: a failed
// attempt to open a sound card without one prints eight lines. For the whole process, SDL's use
// of ALSA included.
void SilenceAlsaErrors();
