#pragma once

#include <chrono>

// The fixed values of the music's playback.

// The rate of the output device, which is also the rate that music is decoded and rendered at.
inline constexpr int kMusicSampleRate = 44100;

// The output devices AudioInit (audio/engine/audiolayer.h) can open: 1 is the system's default output
// device, 2 and up are the output devices the system lists, in its order.
inline constexpr int kDefaultOutputDevice = 1;

// Frames per block that the device is asked to take from the mix at a time: 2.9 ms at 44100 Hz.
// The mix reads the scene once a block. A change of the scene is heard within about one period
// plus what the sound server keeps ahead (kServerLatencyMs on PulseAudio's protocol; one period
// on SDL's pipewire driver, which asks PipeWire for a quantum of one period). Rendering to a file
// pulls blocks of the same size from the same pipeline (audio/engine/blockpipeline.h).
inline constexpr int kPeriodFrames = 128;

// What a sound server of PulseAudio's protocol is asked to keep of the music ahead of what is
// heard (audio/device/outputdevice.h: AskSoundServerForLatency). SDL's pulseaudio driver would ask for
// one period, 2.9 ms: on a busy machine the server then runs dry many times a minute, and each
// time a click is heard. With 9 ms the sound is still heard within about 12 ms of a change, while
// the period, and so how often the mix reads the scene, stays 2.9 ms. Where the sound runs dry
// even so, it grows (audio/device/latencyladder.h).
inline constexpr int kServerLatencyMs = 9;

// Frames that the decoder is asked for at a time, by playback and by rendering to a file alike,
// however many the caller takes (MusicChannel::Decode). How much it is asked for at once changes
// the last bits of some samples after the first second or so; read in the same pieces, the music
// is the same to the bit.
inline constexpr int kDecodeFrames = 256;

// How often playback looks at the output device: whether it is lost, and whether a lost (or a
// missing) one is back. Sound returns within about this long of the device; on PipeWire, where a
// stream without a sink is not stopped, the music runs on unheard for up to this long after the
// last sink goes.
inline constexpr std::chrono::milliseconds kOutputWatchInterval{250};
