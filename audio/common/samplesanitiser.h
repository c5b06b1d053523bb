#pragma once

// The two guards on the samples' way through the program, one where decoded music enters the mix
// and one where the mix leaves for the device.
//
// The input's rule: a decoded sample that is not a finite number (NaN, an infinity) or whose
// magnitude is beyond kMaxDecodedMagnitude is no sound but a fault, of the file or of its decoder,
// and plays as silence (0): the mixes, whose filters keep what they are fed, never see it. Samples
// beyond full scale up to the bound are music: a float file may go past 1.0, and 1.5 passes
// unchanged (the output's hard clip takes care of what is still too loud when it reaches the
// device). The bound is 64, 36 dB over full scale: no music is made that loud, and what lies
// further out is garbage, such as integers or noise read as floats, or a 64-bit value far out of
// a float's range.
//
// The output's rule: what reaches a device is a finite number within full scale. A sample beyond
// it is clipped to -1 or 1; one that is not a number becomes 0.

#include <cstddef>

inline constexpr float kMaxDecodedMagnitude = 64.0f;

// Replaces each of the `count` samples that the input's rule refuses with 0; returns how many it
// replaced. Allocates nothing.
std::size_t SilenceBadSamples(float* samples, std::size_t count) noexcept;

// Replaces each of the `count` samples that is not a finite number with 0; returns how many.
std::size_t SilenceNonFiniteSamples(float* samples, std::size_t count) noexcept;

// Applies the output's rule to the `count` samples; returns how many it changed.
std::size_t ClipToFullScale(float* samples, std::size_t count) noexcept;
