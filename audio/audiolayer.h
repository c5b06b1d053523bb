#pragma once

#include <cstddef>
#include <cstdint>

// Our audio layer: one looping music, with its chain of DSP callbacks, played on an output device
// (audio/outputdevice.h). These calls are the operations that playback starts and ends the music
// with; the layer holds what they set up in one place of its own.
//
// Every call is made on the window thread, none from inside a DSP callback. Once the music plays,
// its decoder and its DSP chain belong to the audio thread; the calls that change them take the
// device's lock, which the audio thread holds while it renders a block.

using AudioHandle = std::uint32_t; // 0 is never a valid handle

// A DSP callback: rewrites `length` bytes of interleaved stereo samples in `buffer` in place.
// Runs on the audio thread. `user` is the value given when it was attached.
using AudioDspProc = void (*)(AudioHandle dsp, AudioHandle channel, void* buffer,
                              std::uint32_t length, void* user);

// The device number of the silent output, which plays nothing at the pace of a real device.
inline constexpr int kSilentOutputDevice = -1;

// Opens output device `device` (kDefaultOutputDevice, a listed device, or kSilentOutputDevice) at
// the given rate, stereo, paused until something plays. False when there is no such device, or
// when the layer is already initialised.
bool AudioInit(int device, int sampleRate);

// true: DSP callbacks receive 32-bit float samples; false (the default): signed 16-bit samples.
void AudioSetFloatDsp(bool on);

// Loads a tracker module from memory as the music, in stereo at the output rate, in place of any
// music loaded before. The bytes are not needed once the call returns. Returns 0 when the layer is
// not initialised or the bytes are not a module that the decoder reads.
AudioHandle AudioLoadMusic(const void* data, std::size_t size);

// Sets whether the music starts again from its beginning when it reaches its end. False for a
// handle that is not the music's.
bool AudioSetLoop(AudioHandle music, bool loop);

// Attaches a DSP callback to the music. Callbacks of higher priority run first; equal priorities
// run in the order of attachment. Returns the callback's handle; 0 for a handle that is not the
// music's, or without a callback.
AudioHandle AudioAttachDsp(AudioHandle music, AudioDspProc proc, void* user, int priority);

// Starts (or resumes) the music; with restart, from its beginning. False for a handle that is not
// the music's.
bool AudioPlay(AudioHandle music, bool restart);

// Stops the output: the music is no longer rendered. Harmless when nothing was initialised.
void AudioStop();

// Closes the output and frees the music and its DSP callbacks. Once it returns, no DSP callback
// runs. Harmless when nothing was initialised.
void AudioFree();

// Whether the output device has gone away since AudioInit (unplugged, its sound server stopped).
bool AudioOutputLost();

// To be called regularly: opens the output again once it was lost and a device is there again.
// The music goes on from where it was.
void AudioService();

// What the device granted: frames per period of the callback, and the rate. Zero when there is no
// device.
struct AudioOutputInfo {
    int sampleRate;
    int periodFrames;
};
AudioOutputInfo AudioGetOutputInfo();

// How long the device's callback took since the last AudioInit: the number of blocks rendered,
// the longest time one of them took, on the clock and in the audio thread's processor time (the
// clock also counts the time the thread waited while other programs ran), and how many took more
// than a quarter of their period in processor time. Kept after AudioFree, for a report at the end.
struct AudioTiming {
    std::uint64_t blocks;
    double longestMs;
    double longestCpuMs;
    std::uint64_t blocksOverQuarterPeriod;
    int periodFrames;
    int sampleRate;
};
AudioTiming AudioGetTiming();
