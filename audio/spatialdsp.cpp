#include "audio/spatialdsp.h"

#include "scene/normalizeangle.h"
#include "scene/scene.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// The arithmetic below runs in double precision and rounds to float exactly where a value is
// kept: in a named float variable or in an output sample. Folding two steps into one double
// expression, or keeping a value in double that is meant to be a float, changes the last bit of
// some results, so every such rounding is spelled out with static_cast<float>.

namespace {

constexpr std::uint32_t kFrameBytes = 8;
static_assert(sizeof(StereoFrame) == kFrameBytes, "a stereo frame is two 32-bit floats");

// Close to each other the two sprites would make the width factor and the level gain grow without
// bound; the mix treats every distance up to this one alike.
constexpr float kNearestDistance = 1.5f;

// What one block is mixed with: taken from the scene once, at the start of the block.
struct BlockMix {
    float Orientation;   // listener minus speakers orientation, in [0, 360)
    bool UseDistance;    // false when the sprites coincide: no width change, no level step
    float Width;         // width factor of the distance stage
    double LevelDivisor; // both samples are divided by this after the distance stage
    float RelAngle;      // bearing of the speakers seen from the listener
};

// Reads each scene value exactly once, in a fixed order: the window thread may change any of them
// at any moment, and one block must be mixed with one set of values.
BlockMix TakeBlockMix(const Scene& scene)
{
    const float camRot = Load(scene.CamRot);
    const float srcRot = Load(scene.SrcRot);
    float distance = Load(scene.Distance);
    const float relAngle = Load(scene.RelAngle);

    BlockMix mix{};
    mix.Orientation = NormalizeAngle(
        static_cast<float>(static_cast<double>(camRot) - static_cast<double>(srcRot)));
    // Only this block's copy is raised to the nearest distance; the scene keeps the true value.
    // Done once here rather than per frame: once raised, the copy stays at the floor, so every
    // frame would compute the same width factor and divisor.
    mix.UseDistance = distance > 0.0f;
    if (mix.UseDistance) {
        if (distance < kNearestDistance)
            distance = kNearestDistance;
        mix.Width = static_cast<float>(1.0 / (static_cast<double>(distance) * 0.25));
        mix.LevelDivisor = static_cast<double>(distance) * 0.5;
    }
    mix.RelAngle = relAngle;
    return mix;
}

// A division, not a multiplication by 2 / distance: the two round differently.
void ApplyLevel(StereoFrame& frame, double divisor)
{
    frame.Left = static_cast<float>(static_cast<double>(frame.Left) / divisor);
    frame.Right = static_cast<float>(static_cast<double>(frame.Right) / divisor);
}

void MixFrame(StereoFrame& frame, const BlockMix& mix)
{
    MixOrientation(frame, frame, mix.Orientation);
    if (mix.UseDistance) {
        MixDistance(frame, frame, mix.Width);
        ApplyLevel(frame, mix.LevelDivisor);
    }
    MixBearing(frame, frame, mix.RelAngle);
}

} // namespace

void MixOrientation(const StereoFrame& in, StereoFrame& out, float angle)
{
    const double left = in.Left;
    const double right = in.Right;

    // Turning the listener by x or by 360 - x sounds the same: fold the angle into [0, 180].
    while (angle > 180.0f)
        angle = static_cast<float>(360.0 - static_cast<double>(angle));
    // t = 1 when the listener faces the way the speakers face (channels pass), 0 when it faces
    // them (channels exchanged).
    const float t = static_cast<float>(std::fabs(static_cast<double>(angle)) / 180.0);

    out.Left = static_cast<float>((left * t + right * (1.0 - t)) / 2.0);
    out.Right = static_cast<float>((right * t + left * (1.0 - t)) / 2.0);
}

void MixDistance(const StereoFrame& in, StereoFrame& out, float width)
{
    const double left = in.Left;
    const double right = in.Right;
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
    out.Left = static_cast<float>(static_cast<double>(mid) - side);
    out.Right = static_cast<float>(static_cast<double>(mid) + side);
}

void MixBearing(const StereoFrame& in, StereoFrame& out, float relAngle)
{
    const double left = in.Left;
    const double right = in.Right;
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

    out.Left = static_cast<float>(left + toLeft - toRight);
    out.Right = static_cast<float>(right + toRight - toLeft);
}

// Runs on the audio thread, for every block of the music. It must never wait and never fail: it
// allocates nothing, takes no lock, calls nothing but NormalizeAngle, writes nothing but the
// buffer and keeps nothing from one call to the next. The scene values are read even when the
// block holds no whole frame.
//
// The block is whole stereo float frames; any bytes after the last whole frame are left as they
// are. Frames are copied in and out with memcpy because the layer promises no alignment.
void SpatialDSP(AudioHandle /*dsp*/, AudioHandle /*channel*/, void* buffer, std::uint32_t length,
                void* user)
{
    const BlockMix mix = TakeBlockMix(*static_cast<const Scene*>(user));

    const std::uint32_t frameCount = length / kFrameBytes;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::uint32_t i = 0; i < frameCount; ++i) {
        unsigned char* at = bytes + static_cast<std::size_t>(i) * kFrameBytes;
        StereoFrame frame;
        std::memcpy(&frame, at, kFrameBytes);
        MixFrame(frame, mix);
        std::memcpy(at, &frame, kFrameBytes);
    }
}
