#pragma once

// The mixing callback's work written the plain way: a loop that passes every frame through the
// three public stage functions (and the level step between the last two), with nothing worked out
// ahead but what the block takes from the scene. The tests hold SpatialDSP to it bit for bit; the
// benchmark measures SpatialDSP against it.

#include "audio/mix/spatialdsp.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"

#include <cstddef>

inline void MixFrameByFrame(StereoFrame* frames, std::size_t count, const SceneValues& values)
{
    const float orientation = NormalizeAngle(
        static_cast<float>(static_cast<double>(values.camRot) - static_cast<double>(values.srcRot)));
    const bool useDistance = values.distance > 0.0f;
    const float distance = values.distance < 1.5f ? 1.5f : values.distance;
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
        MixBearing(frame, frame, values.relAngle);
    }
}
