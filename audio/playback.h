#pragma once

#include "audio/musicfile.h"

// The fixed values of the music's playback.
inline constexpr int kMusicDevice = 1; // the system's default output device
inline constexpr int kSpatialDspPriority = 1;
