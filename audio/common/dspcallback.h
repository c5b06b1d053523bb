#pragma once

#include <cstdint>

// The handles that the audio layer (audio/engine/audiolayer.h) names the music by, and that the
// exact mix takes as a DSP callback (audio/mix/spatialdsp.h: SpatialDSP, which a caller hands one
// block of stereo float frames in place).

using AudioHandle = std::uint32_t; // 0 is never a valid handle
