#pragma once

#include "audio/common/dspcallback.h"

#include <cstdint>

// One stereo frame as the audio layer hands it to a DSP callback: left sample first.
struct StereoFrame {
    float left;
    float right;
};

// Close to each other the two sprites would make the width factor and the level gain grow without
// bound; the mix treats every distance above 0 and up to this one alike.
inline constexpr float kNearestDistance = 1.5f;

// The three mixing stages. Each reads both input samples before it writes the output, so `in` and
// `out` may be the same frame; the third argument is the stage's own copy.
void MixOrientation(const StereoFrame& in, StereoFrame& out, float angle);
void MixDistance(const StereoFrame& in, StereoFrame& out, float width);
void MixBearing(const StereoFrame& in, StereoFrame& out, float relAngle);

// The exact mix of one block as a DSP callback: re-mixes `length` bytes of stereo float frames in
// `buffer`, in place, from the scene. `user` points to the Scene (scene/scene.h) to read. The mix
// switch (audio/mix/mixswitch.h) runs the same mix on each block that the window plays or a render
// writes (MixSceneBlock, audio/mix/spatialdsp_block.h).
void SpatialDSP(AudioHandle dsp, AudioHandle channel, void* buffer, std::uint32_t length, void* user);
