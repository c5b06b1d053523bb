/*
 * Turns the scene's four values into places and directions on the plane y = 0, with the listener
 * at the origin. Both speakers sit half the spacing either side of a centre found from the
 * listener's facing, the relative angle and the distance.
 */
#include "audio/mix/binauralplacement.h"

#include <cmath>
#include <numbers>

namespace {

ModelVector Scaled(const ModelVector& v, double factor)
{
    return {static_cast<float>(v.x * factor), static_cast<float>(v.y * factor),
            static_cast<float>(v.z * factor)};
}

ModelVector Sum(const ModelVector& a, const ModelVector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

} // namespace

ModelVector ScreenDirection(float angle)
{
    const double radians = static_cast<double>(angle) * std::numbers::pi / 180.0;
    // Up the screen is -z and left is -x: 0 gives (0, 0, -1), 90 gives about (-1, 0, 0).
    return {static_cast<float>(-std::sin(radians)), 0.0f, static_cast<float>(-std::cos(radians))};
}

BinauralPlacement PlaceBinauralScene(float camRot, float srcRot, float distance, float relAngle)
{
    BinauralPlacement placement{};
    placement.listenerFacing = ScreenDirection(camRot);
    placement.speakersFacing = ScreenDirection(srcRot);

    const ModelVector centre =
        Scaled(ScreenDirection(static_cast<float>(static_cast<double>(camRot) + relAngle)), distance);
    // The pair's own right, a quarter turn clockwise from the way it faces: the left speaker of
    // someone in front of it.
    const ModelVector ownRight = ScreenDirection(static_cast<float>(static_cast<double>(srcRot) - 90.0));
    // With srcRot 180 the pair's right is about (-1, 0, 0), so the left speaker stands 1.2 m
    // towards -x.
    placement.leftSpeaker = Sum(centre, Scaled(ownRight, kSpeakerSpacing / 2.0));
    placement.rightSpeaker = Sum(centre, Scaled(ownRight, -kSpeakerSpacing / 2.0));
    return placement;
}
