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
