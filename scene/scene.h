#pragma once

#include <atomic>

// The scene that links the window to the sound.
//
// The window thread is the only writer of these four values; the audio thread reads each of them
// once at the start of every block it mixes. Relaxed order is enough: each value stands on its
// own, nothing else is published through them, and a block may combine a value from before a
// mouse step with one from after it. Each is one lock-free 32-bit access, so no reader ever sees a
// half-written float.
struct Scene {
    std::atomic<float> SrcRot{0.0f};   // orientation of the speaker pair, degrees in [0, 360)
    std::atomic<float> Distance{0.0f}; // distance between the sprite centres, pixels / 20
    std::atomic<float> CamRot{0.0f};   // orientation of the listener, degrees in [0, 360)
    std::atomic<float> RelAngle{0.0f}; // bearing of the speakers seen from the listener, [0, 360)
};

static_assert(std::atomic<float>::is_always_lock_free, "scene values must be lock-free");

inline float Load(const std::atomic<float>& value)
{
    return value.load(std::memory_order_relaxed);
}

inline void Store(std::atomic<float>& value, float newValue)
{
    value.store(newValue, std::memory_order_relaxed);
}

// The four values as one block of sound takes them: each read once, in this order, since the
// window thread may change any of them at any moment and a block is mixed with one set of values.
struct SceneValues {
    float camRot = 0.0f;
    float srcRot = 0.0f;
    float distance = 0.0f;
    float relAngle = 0.0f;
};

// A template so that the tests can hand it a scene that records its reads.
template <class SceneT> SceneValues ReadScene(const SceneT& scene)
{
    SceneValues values;
    values.camRot = Load(scene.CamRot);
    values.srcRot = Load(scene.SrcRot);
    values.distance = Load(scene.Distance);
    values.relAngle = Load(scene.RelAngle);
    return values;
}

inline void StoreScene(Scene& scene, const SceneValues& values)
{
    Store(scene.CamRot, values.camRot);
    Store(scene.SrcRot, values.srcRot);
    Store(scene.Distance, values.distance);
    Store(scene.RelAngle, values.relAngle);
}
