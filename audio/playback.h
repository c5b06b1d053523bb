#pragma once

#include "audio/musicfile.h"

#include <chrono>

// The fixed values of the music's playback.
inline constexpr int kMusicDevice = 1; // the system's default output device
inline constexpr int kSpatialDspPriority = 1;

// How often the window looks whether a lost output device is back: sound returns within about
// this long of the device.
inline constexpr std::chrono::milliseconds kOutputWatchInterval{500};
