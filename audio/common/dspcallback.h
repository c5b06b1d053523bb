#pragma once

#include <cstdint>

// The names that the music's chain of DSP callbacks is built from: the music holds the chain
// (audio/decode/musicchannel.h), the mixes (audio/mix/) are callbacks on it, and the audio layer
// (audio/engine/audiolayer.h) attaches them.

using AudioHandle = std::uint32_t; // 0 is never a valid handle

// A DSP callback: rewrites `length` bytes of interleaved stereo samples in `buffer` in place.
// Runs on the audio thread. `user` is the value given when it was attached.
using AudioDspProc = void (*)(AudioHandle dsp, AudioHandle channel, void* buffer, std::uint32_t length,
                              void* user);
