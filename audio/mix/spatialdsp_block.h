#pragma once

// How SpatialDSP mixes a block: what it takes from the scene once per block, and the frame loops
// that apply it, one for each width of vector unit. Used by audio/mix/spatialdsp.cpp and by the tests
// and benchmarks, which pick a loop of their own to check and time each of them.

#include "scene/scene.h"

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kStereoFrameBytes = 8;

// What one block is mixed with. Every factor that the three stages (MixOrientation, MixDistance,
// MixBearing) and the level step work out from the scene values alone, worked out here once, with
// the same operations and the same roundings; the frame loops only do the per-sample arithmetic.
// The factors that the stages keep in a float are floats here too, held in a double where the
// arithmetic that uses them is in double.
struct BlockMix {
    // Orientation stage: each output sample is (own * pass + other * cross) / 2.
    double pass;  // t, a float: 1 when the listener faces the way the speakers face
    double cross; // 1 - t

    // Distance stage and level step, skipped when the sprites coincide.
    bool useDistance;
    double midGain;     // a float: mid = (left + right) * midGain, rounded to float
    double sideGain;    // a float: side = (right - left) * sideGain, rounded to float
    float levelDivisor; // distance / 2: both samples are divided by it after the distance stage

    // Bearing stage: a share of one sample joins the other side.
    bool rightward; // bearing 180 and above: the left sample moves over to the right
    double share;   // 1 - t of the bearing
};

// What each stage works out from the scene values alone, before any factor is derived from it:
// the figures a person reads to follow the mix (the gains' description and the lens show them).
struct MixStages {
    // Orientation stage: the difference of the orientations folded into [0, 180], and its t, the
    // cross-fade amount (1: the channels pass, 0: they are exchanged).
    float orientationDifference;
    float pass;

    // Distance stage and level step, skipped when the sprites coincide (distance 0).
    bool useDistance;
    float flooredDistance; // the distance raised to kNearestDistance
    float width;           // the width factor, 4 / distance: above 1 widens, up to 1 narrows
    float levelDivisor;    // the level step divides both samples by distance / 2

    // Bearing stage: which way a sample moves over, and the t of the bearing; 1 - t is the pan
    // amount, the share of one side that joins the other.
    bool rightward; // bearing 180 and above
    float bearingT;
};

MixStages MakeMixStages(float camRot, float srcRot, float distance, float relAngle);

// The factors for one block from its stages, and from the four scene values, as SpatialDSP reads
// them.
BlockMix MakeBlockMix(const MixStages& stages);

// The same, a stage at a time: each fills its own stage's part of MixStages, or of BlockMix from
// it, and MakeMixStages and MakeBlockMix are made of them. For a caller that keeps what one stage
// gives while another changes (the field map, whose orientation stage is the same for every pixel).
void MakeOrientationStage(float camRot, float srcRot, MixStages& stages);
void MakeDistanceStage(float distance, MixStages& stages);
void MakeBearingStage(float relAngle, MixStages& stages);
void SetOrientationFactors(const MixStages& stages, BlockMix& mix);
void SetDistanceFactors(const MixStages& stages, BlockMix& mix);
void SetBearingFactors(const MixStages& stages, BlockMix& mix);
BlockMix MakeBlockMix(float camRot, float srcRot, float distance, float relAngle);

// Reads each scene value exactly once, in a fixed order: the window thread may change any of them
// at any moment, and one block must be mixed with one set of values. A template so that the tests
// can hand it a scene that records its reads; SpatialDSP reads the real Scene.
template <class SceneT> BlockMix TakeBlockMix(const SceneT& scene)
{
    const SceneValues values = ReadScene(scene);
    return MakeBlockMix(values.camRot, values.srcRot, values.distance, values.relAngle);
}

// The frame loops. Each gives every output bit that the three stage functions give frame by frame;
// they differ only in how many frames go through the arithmetic at once.
enum class MixPath {
    Scalar, // one frame at a time, any processor
    Sse2,   // x86-64: two frames at a time
    Avx,    // x86-64 with AVX: four
    Avx512, // x86-64 with AVX-512F: eight
};

inline constexpr MixPath kMixPaths[] = {MixPath::Scalar, MixPath::Sse2, MixPath::Avx, MixPath::Avx512};

const char* MixPathName(MixPath path);

// Whether this build has the path and this processor (and its operating system) can run it.
bool MixPathRuns(MixPath path);

// The widest path that runs here: the one SpatialDSP uses.
MixPath WidestMixPath();

// Mixes `count` whole frames starting at `frames`, which need no alignment. `path` must run here.
void MixFrames(MixPath path, const BlockMix& mix, unsigned char* frames, std::size_t count);

// Mixes `count` runs of `framesEach` frames, one after the other from `frames`, each with its own
// mix: for measuring many mixes at once (the field map). Any path that runs everywhere may serve,
// since every path gives the same bits.
void MixFramesOfEach(const BlockMix* mixes, std::size_t count, unsigned char* frames, std::size_t framesEach);

// SpatialDSP's work on one block, along the given path: the scene first, even when the block holds
// no whole frame, then the frames; the bytes after the last whole frame stay as they are.
template <class SceneT>
void MixSceneBlock(const SceneT& scene, void* buffer, std::uint32_t length, MixPath path)
{
    const BlockMix mix = TakeBlockMix(scene);
    MixFrames(path, mix, static_cast<unsigned char*>(buffer), length / kStereoFrameBytes);
}
