#pragma once

// The scene the sound benchmarks mix with: one that keeps every stage of the mixing callback busy
// (orientation 120, distance 3.2, bearing 45).

#include "scene/scene.h"

inline void PlaceSpritesBusily(Scene& scene)
{
    Store(scene.CamRot, 30.0f);
    Store(scene.SrcRot, 270.0f);
    Store(scene.Distance, 3.2f);
    Store(scene.RelAngle, 45.0f);
}
