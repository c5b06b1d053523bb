#pragma once

#include <cstddef>
#include <cstdint>

// Our audio layer: one looping music player on the system's output device.
//
// Every function here is called on the window thread. Once a music handle is playing, its decoder
// and its chain of DSP callbacks belong to the audio thread; the calls below that change them take
// the device's lock, which the audio thread holds while it renders a block.

using AudioHandle = std::uint32_t; // 0 is never a valid handle

// A DSP callback: rewrites `length` bytes of interleaved stereo samples in `buffer` in place.
// Runs on the audio thread. `user` is the value given when it was attached.
using AudioDspProc = void (*)(AudioHandle dsp, AudioHandle channel, void* buffer,
                              std::uint32_t length, void* user);

// The devices AudioInit can open: 1 is the system's default output device, 2 and up are the
// output devices the system lists, in its order.
inline constexpr int kAudioDefaultDevice = 1;

// Opens the output device at the given rate, stereo. Fails (returns false) when there is no such
// device, or when the layer is already initialised.
bool AudioInit(int device, int sampleRate);

// What the device granted: frames per period of the callback, and the rate. Zero when there is no
// device.
struct AudioOutputInfo {
    int sampleRate;
    int periodFrames;
};
AudioOutputInfo AudioGetOutputInfo();

// How long the device's callback took, since the last AudioInit: the number of blocks rendered, the
// longest time one of them took, on the clock and in the audio thread's processor time (the clock
// also counts the time the thread waited while other programs ran), and how many took more than a
// quarter of their period in processor time. Kept after AudioFree, for a report at the end.
struct AudioTiming {
    std::uint64_t blocks;
    double longestMs;
    double longestCpuMs;
    std::uint64_t blocksOverQuarterPeriod;
    int periodFrames;
    int sampleRate;
};
AudioTiming AudioGetTiming();

// true: DSP callbacks receive 32-bit float samples; false (the default): signed 16-bit samples.
void AudioSetFloatDsp(bool on);

// Loads a tracker module from memory into a new stereo music channel at the output rate. The bytes
// are not needed once the call returns. Returns 0 when the layer is not initialised or the bytes
// are not a module.
AudioHandle AudioLoadMusic(const void* data, std::size_t size);

// Sets whether the channel starts again from its beginning when it reaches its end.
bool AudioSetLoop(AudioHandle channel, bool loop);

// Attaches a DSP callback to a channel. Callbacks of higher priority run first; equal priorities
// run in the order of attachment. Returns the callback's handle, 0 when refused.
AudioHandle AudioAttachDsp(AudioHandle channel, AudioDspProc proc, void* user, int priority);

// Starts (or resumes) playback of a channel; with restart, from its beginning.
bool AudioPlay(AudioHandle channel, bool restart);

// Stops the output: every channel stops being rendered. Harmless when nothing was initialised.
void AudioStop();

// Closes the output and frees every channel and DSP. When it returns, no DSP callback runs any
// more. Harmless when nothing was initialised.
void AudioFree();

// Whether the output device has gone away since AudioInit (unplugged, its sound server stopped).
bool AudioOutputLost();

// Closes the output device and opens it again, as AudioInit opened it; every channel and DSP stays
// as it was and playback goes on from where it was. False, with no device, while none is there.
bool AudioReopen();

// To be called regularly: opens the output again once it was lost and a device is there again.
void AudioService();
