#pragma once

// The binaural mix's model of the scene (docs/architecture.md, "The binaural model"): where the
// listener and the two loudspeakers stand and face, in metres, from the scene's four values, and
// the speakers' cones and the fall of level with distance. The program's binaural mix
// (binauralmix.h) and its renderer in the binaural module (binauralrenderer.h) both place the
// scene this way.

#include "scene/scene.h"

// The speakers' centres are this far apart: the pair's sprite is 48 pixels wide.
inline constexpr float kSpeakerSpacing = 48.0f / 20.0f;

// The speakers' sound cone, in OpenAL's terms: whole angles in degrees around the way the pair
// faces, and the gains beyond the outer angle (AL_CONE_OUTER_GAINHF is the gain at 5 kHz and up).
inline constexpr float kConeInnerAngle = 90.0f;
inline constexpr float kConeOuterAngle = 270.0f;
inline constexpr float kConeOuterGain = 0.5f;
inline constexpr float kConeOuterGainHf = 0.5f;

// The distance model's parameters, in metres.
inline constexpr float kReferenceDistance = 1.0f;
inline constexpr float kRolloffFactor = 1.0f;

// A position (metres) or a direction in the model's axes.
struct ModelVector {
    float x;
    float y;
    float z;

    bool operator==(const ModelVector&) const = default;
};

// The unit vector of a scene angle: degrees counter-clockwise on the screen, 0 straight up.
ModelVector ScreenDirection(float angle);

// Where the model puts the listener and the speakers for one block.
struct BinauralPlacement {
    ModelVector listenerFacing; // the listener is at the origin, its head's up is +y
    ModelVector leftSpeaker;    // where the left channel plays from
    ModelVector rightSpeaker;   // where the right channel plays from
    ModelVector speakersFacing; // the axis of both speakers' cones

    bool operator==(const BinauralPlacement&) const = default;
};

// The model's places from the scene's four values.
BinauralPlacement PlaceBinauralScene(float camRot, float srcRot, float distance, float relAngle);

// Reads each scene value exactly once, in the order TakeBlockMix reads them. A template so that the
// tests can hand it a scene that records its reads.
template <class SceneT> BinauralPlacement TakeBinauralPlacement(const SceneT& scene)
{
    const SceneValues values = ReadScene(scene);
    return PlaceBinauralScene(values.camRot, values.srcRot, values.distance, values.relAngle);
}
