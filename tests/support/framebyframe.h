#pragma once

// The mixing callback's work written the plain way: a loop that passes every frame through the
// three public stage functions (and the level step between the last two), with nothing worked out
// ahead but what the block takes from the scene. The tests hold SpatialDSP to it bit for bit; the
// benchmark measures SpatialDSP against it.

#include "audio/mix/spatialdsp.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"

#include <cstddef>

// The four scene values one block is mixed with.
struct SceneValues {
    float CamRot;
    float SrcRot;
    float Distance;
    float RelAngle;
};

inline void Fill(Scene& scene, const SceneValues& values)
{
    Store(scene.CamRot, values.CamRot);
    Store(scene.SrcRot, values.SrcRot);
    Store(scene.Distance, values.Distance);
    Store(scene.RelAngle, values.RelAngle);
}

inline void MixFrameByFrame(StereoFrame* frames, std::size_t count, const SceneValues& values)
{
    const float orientation = NormalizeAngle(
        static_cast<float>(static_cast<double>(values.CamRot) - static_cast<double>(values.SrcRot)));
    const bool useDistance = values.Distance > 0.0f;
    const float distance = values.Distance < 1.5f ? 1.5f : values.Distance;
    const float width = static_cast<float>(1.0 / (static_cast<double>(distance) * 0.25));
    const double levelDivisor = static_cast<double>(distance) * 0.5;

    for (std::size_t i = 0; i < count; ++i) {
        StereoFrame& frame = frames[i];
        MixOrientation(frame, frame, orientation);
        if (useDistance) {
            MixDistance(frame, frame, width);
            frame.left = static_cast<float>(static_cast<double>(frame.left) / levelDivisor);
            frame.right = static_cast<float>(static_cast<double>(frame.right) / levelDivisor);
        }
        MixBearing(frame, frame, values.RelAngle);
    }
}
