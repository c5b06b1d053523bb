#include "scene/normalizeangle.h"

#include <cmath>

namespace {

// From 2^24 on every float is an even integer, so stepping by 360 is exact and gives what one
// remainder operation gives. Taking the remainder first keeps huge inputs from looping for ages
// (from about 2^33 a step of 360 would no longer change the value at all).
constexpr float kStepwiseLimit = 16777216.0f;

} // namespace

float NormalizeAngle(float angle)
{
    float v = angle;
    if (!(std::fabs(v) < kStepwiseLimit))
        v = std::fmod(v, 360.0f);
    // Each sum is a float sum, so it is rounded to single precision before it is tested again:
    // -0.00001 becomes exactly 360 and then 0, never a value just below 360.
    while (v < 0.0f)
        v = v + 360.0f;
    while (v >= 360.0f)
        v = v - 360.0f;
    return v;
}
