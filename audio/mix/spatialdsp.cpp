#include "audio/mix/spatialdsp.h"

#include "audio/mix/spatialdsp_block.h"
#include "audio/mix/spatialdsp_kernel.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"

#ifdef VORTELLE_SPATIALDSP_X86
#include "audio/mix/spatialdsp_x86.h"
#endif

#include <cmath>
#include <cstddef>

// The arithmetic below runs in double precision and rounds to float exactly where a value is
// kept: in a named float variable or in an output sample. Folding two steps into one double
// expression, or keeping a value in double that is meant to be a float, changes the last bit of
// some results, so every such rounding is spelled out with static_cast<float>.

namespace {

static_assert(sizeof(StereoFrame) == kStereoFrameBytes, "a stereo frame is two 32-bit floats");

} // namespace

void MixOrientation(const StereoFrame& in, StereoFrame& out, float angle)
{
    const double left = in.left;
    const double right = in.right;

    // Turning the listener by x or by 360 - x sounds the same: fold the angle into [0, 180].
    while (angle > 180.0f)
        angle = static_cast<float>(360.0 - static_cast<double>(angle));
    // t = 1 when the listener faces the way the speakers face (channels pass), 0 when it faces
    // them (channels exchanged).
    const float t = static_cast<float>(std::fabs(static_cast<double>(angle)) / 180.0);

    out.left = static_cast<float>((left * t + right * (1.0 - t)) / 2.0);
    out.right = static_cast<float>((right * t + left * (1.0 - t)) / 2.0);
}

void MixDistance(const StereoFrame& in, StereoFrame& out, float width)
{
    const double left = in.left;
    const double right = in.right;
    const double w = width;

    // Above 1 the image widens: each side loses a share of the opposite channel. Up to 1 it
    // narrows towards the mono mix.
    float midGain = 0.5f;
    float sideGain = static_cast<float>(w / 2.0);
    if (width > 1.0f) {
        midGain = static_cast<float>(1.0 / (w + 1.0));
        sideGain = static_cast<float>(w / (w + 1.0));
    }

    const float mid = static_cast<float>((left + right) * midGain);
    const float side = static_cast<float>((right - left) * sideGain);
    out.left = static_cast<float>(static_cast<double>(mid) - side);
    out.right = static_cast<float>(static_cast<double>(mid) + side);
}

void MixBearing(const StereoFrame& in, StereoFrame& out, float relAngle)
{
    const double left = in.left;
    const double right = in.right;
    const double a = relAngle;

    // Speakers on the listener's left (below 180) pull the right sample over to the left, most at
    // 90; on its right (180 and more) the left sample moves over, most at 270.
    float toLeft = 0.0f;
    float toRight = 0.0f;
    if (relAngle >= 180.0f) {
        const float t = static_cast<float>(std::fabs(a - 270.0) / 90.0);
        toRight = static_cast<float>((1.0 - t) * left);
    } else {
        const float t = static_cast<float>(std::fabs(a - 90.0) / 90.0);
        toLeft = static_cast<float>((1.0 - t) * right);
    }

    out.left = static_cast<float>(left + toLeft - toRight);
    out.right = static_cast<float>(right + toRight - toLeft);
}

void MakeOrientationStage(float camRot, float srcRot, MixStages& stages)
{
    // MixOrientation's fold and t, for the difference of the two orientations.
    float angle =
        NormalizeAngle(static_cast<float>(static_cast<double>(camRot) - static_cast<double>(srcRot)));
    while (angle > 180.0f)
        angle = static_cast<float>(360.0 - static_cast<double>(angle));
    stages.orientationDifference = angle;
    stages.pass = static_cast<float>(std::fabs(static_cast<double>(angle)) / 180.0);
}

void MakeDistanceStage(float distance, MixStages& stages)
{
    // Only this block's copy is raised to the nearest distance; the scene keeps the true value.
    // Once raised, the copy stays at the floor, so the width factor and its gains, and the level
    // divisor, are the same for every frame.
    stages.useDistance = distance > 0.0f;
    if (stages.useDistance) {
        if (distance < kNearestDistance)
            distance = kNearestDistance;
        stages.flooredDistance = distance;
        stages.width = static_cast<float>(1.0 / (static_cast<double>(distance) * 0.25));
        // The stage functions divide by the double distance * 0.5; its value is a float, since
        // halving a float of 1.5 or more is exact.
        stages.levelDivisor = distance * 0.5f;
    }
}

void MakeBearingStage(float relAngle, MixStages& stages)
{
    // MixBearing's branch and its 1 - t.
    const double a = relAngle;
    stages.rightward = relAngle >= 180.0f;
    stages.bearingT = static_cast<float>(std::fabs(a - (stages.rightward ? 270.0 : 90.0)) / 90.0);
}

MixStages MakeMixStages(float camRot, float srcRot, float distance, float relAngle)
{
    MixStages stages{};
    MakeOrientationStage(camRot, srcRot, stages);
    MakeDistanceStage(distance, stages);
    MakeBearingStage(relAngle, stages);
    return stages;
}

void SetOrientationFactors(const MixStages& stages, BlockMix& mix)
{
    mix.pass = stages.pass;
    mix.cross = 1.0 - static_cast<double>(stages.pass);
}

void SetDistanceFactors(const MixStages& stages, BlockMix& mix)
{
    mix.useDistance = stages.useDistance;
    if (mix.useDistance) {
        const double w = stages.width;
        float midGain = 0.5f;
        float sideGain = static_cast<float>(w / 2.0);
        if (stages.width > 1.0f) {
            midGain = static_cast<float>(1.0 / (w + 1.0));
            sideGain = static_cast<float>(w / (w + 1.0));
        }
        mix.midGain = midGain;
        mix.sideGain = sideGain;
        mix.levelDivisor = stages.levelDivisor;
    }
}

void SetBearingFactors(const MixStages& stages, BlockMix& mix)
{
    mix.rightward = stages.rightward;
    mix.share = 1.0 - static_cast<double>(stages.bearingT);
}

BlockMix MakeBlockMix(const MixStages& stages)
{
    BlockMix mix{};
    SetOrientationFactors(stages, mix);
    SetDistanceFactors(stages, mix);
    SetBearingFactors(stages, mix);
    return mix;
}

BlockMix MakeBlockMix(float camRot, float srcRot, float distance, float relAngle)
{
    return MakeBlockMix(MakeMixStages(camRot, srcRot, distance, relAngle));
}

const char* MixPathName(MixPath path)
{
    switch (path) {
    case MixPath::Scalar:
        return "scalar";
    case MixPath::Sse2:
        return "sse2";
    case MixPath::Avx:
        return "avx";
    case MixPath::Avx512:
        return "avx512";
    }
    return "unknown";
}

// The processor checks read what the compiler's support library found out before main about the
// processor and about the operating system (whether it saves the wide registers): a few loads, no
// system call, no lock.
bool MixPathRuns(MixPath path)
{
    switch (path) {
    case MixPath::Scalar:
        return true;
#ifdef VORTELLE_SPATIALDSP_X86
    case MixPath::Sse2:
        return true;
    case MixPath::Avx:
        return __builtin_cpu_supports("avx");
    case MixPath::Avx512:
        return __builtin_cpu_supports("avx512f");
#endif
    default:
        return false;
    }
}

MixPath WidestMixPath()
{
#ifdef VORTELLE_SPATIALDSP_X86
    if (MixPathRuns(MixPath::Avx512))
        return MixPath::Avx512;
    if (MixPathRuns(MixPath::Avx))
        return MixPath::Avx;
    return MixPath::Sse2;
#else
    return MixPath::Scalar;
#endif
}

void MixFrames(MixPath path, const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    switch (path) {
#ifdef VORTELLE_SPATIALDSP_X86
    case MixPath::Sse2:
        MixFramesSse2(mix, frames, count);
        return;
    case MixPath::Avx:
        MixFramesAvx(mix, frames, count);
        return;
    case MixPath::Avx512:
        MixFramesAvx512(mix, frames, count);
        return;
#endif
    default:
        MixAllFrames<ScalarLanes>(mix, frames, count);
        return;
    }
}

void MixFramesOfEach(const BlockMix* mixes, std::size_t count, unsigned char* frames, std::size_t framesEach)
{
#ifdef VORTELLE_SPATIALDSP_X86
    // Every path gives the same bits: a pair goes through SSE2's at once.
    if (framesEach == 2) {
        MixPairsOfEachSse2(mixes, count, frames);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i, frames += framesEach * kStereoFrameBytes)
        MixWholeGroups<ScalarLanes>(mixes[i], frames, framesEach);
}

// Runs on the audio thread, for every block of the music. It must never wait and never fail: it
// allocates nothing, takes no lock, calls nothing but NormalizeAngle and the frame loop, writes
// nothing but the buffer and keeps nothing from one call to the next. The scene values are read
// even when the block holds no whole frame.
//
// The block is whole stereo float frames; any bytes after the last whole frame are left as they
// are. The frame loops assume no alignment: the layer promises none.
void SpatialDSP(AudioHandle /*dsp*/, AudioHandle /*channel*/, void* buffer, std::uint32_t length, void* user)
{
    MixSceneBlock(*static_cast<const Scene*>(user), buffer, length, WidestMixPath());
}
