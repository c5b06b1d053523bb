#pragma once

// The frame loop of the mixing callback, written once for every vector width. `Lanes` says how a
// group of frames becomes one vector of left samples and one of right samples (floats, F), how
// such a vector is widened to double (V) and rounded back, and how the group is stored again.
// Included by spatialdsp.cpp (one frame at a time) and by the x86-64 files, each compiled for its
// own instruction set.
//
// Every output bit is the one the stage functions in spatialdsp.cpp give. Per sample the loop does
// what they do, in the same order, with the same roundings to float; what differs changes no bit:
//
// 1. The factors that depend only on the scene come ready from BlockMix, which works them out once
//    per block with the operations that the stage functions repeat for every frame.
//
// 2. The orientation stage divides by 2.0, the loop multiplies by 0.5: both give the exact half of
//    the same double, rounded once, so the same double (the compiler makes this swap in the stage
//    function as well).
//
// 3. Where a step is a single addition, subtraction or division of two floats done in double and
//    rounded straight to float, the loop does it in float, saving the conversions to double and
//    back, which are what limits the loop's speed. These are mid - side and mid + side, the level
//    step (its divisor, distance / 2, is a float: halving a float of 1.5 or more loses nothing) and
//    the bearing's last step. There one of the two moves is +0, and adding or subtracting +0 is
//    exact: (l + 0) - toRight is l' - toRight with l' = l + 0 a float, and (r + toRight) - 0 is
//    r + toRight, so what is left is again one sum or difference of two floats.
//
//    Rounding the exact result x of such a step to double and then to float gives the float that
//    rounding x once gives. With rounding towards zero or an infinity that is plain: the floats
//    are doubles too, so rounding the same way twice is rounding once. With rounding to nearest
//    (the default, which nothing here changes): the midpoints between neighbouring floats, and the
//    point from which a result rounds to infinity, have at most 25 significant bits and are
//    doubles, so rounding to double never carries x across one. It can change the float only by
//    landing exactly on a midpoint m != x, where the float's tie-break then decides; that needs
//    |x - m| <= 2^-53 |x|, the most that rounding to double moves x (a zero x is exact; any other
//    stays among the normal doubles, floats being multiples of 2^-149 below 2^128). Only
//    midpoints with |x|/2 <= |m| <= 2|x| can be that close. Now
//    - x = a / b, a = A 2^p, b = B 2^q with integers |A| < 2^24, 0 < |B| < 2^24, and m = M 2^k with
//      |M| < 2^25: x - m = (A 2^p - M B 2^(q+k)) / (B 2^q), and the numerator is a nonzero multiple
//      of 2^j, j = min(p, q+k). If j = p then |x - m| > 2^(p-q-24), but |x| < 2^(24+p-q), so
//      2^-53 |x| < 2^(p-q-29). If j = q+k then |x - m| > 2^(k-24), but |x| <= 2|m| < 2^(26+k), so
//      2^-53 |x| < 2^(k-27). Either way m is too far.
//    - x = a + b or a - b, |a| >= |b|, 2^e <= |a| < 2^(e+1). If |b| >= 2^(e-28), x is a multiple of
//      2^(e-51) below 2^(e+2) in size (a normal b is a multiple of 2^(e-51) and a of 2^(e-23); a
//      subnormal b means e < -98, and all three are multiples of 2^-149), so x fits in 53 bits and
//      is a double: nothing rounds twice. Otherwise x lies within 2^(e-28) of the float a, and its
//      double within 2^(e-28) + 2^(e-51) of a, while the midpoints on either side of a are at
//      least 2^(e-25) from it: both round to a. (A subnormal a leaves no float b below 2^(e-28)
//      but 0.)
//    Infinities and NaNs give the same results either way. The test against the frame-by-frame
//    loop covers these steps in every branch.
//
// These files are compiled with -ffp-contract=off: a fused multiply-add would round once where the
// stage functions round twice.
//
// Everything here has internal linkage: an inline function or template that the linker may merge
// across files could otherwise be kept in its AVX-512 form and run on a processor without it.

#include "audio/spatialdsp_block.h"

#include <cstddef>
#include <cstring>

namespace {

// One frame at a time: the tail that the vector loops leave over, and the loop on other machines.
struct ScalarLanes {
    using V = double;
    using F = float;
    static constexpr std::size_t kFrames = 1;

    static V Broadcast(double value) { return value; }
    static F BroadcastFloat(float value) { return value; }
    static V Widen(F value) { return value; }
    static F Narrow(V value) { return static_cast<float>(value); }

    static void Load(const unsigned char* at, F& left, F& right)
    {
        float samples[2];
        std::memcpy(samples, at, sizeof samples);
        left = samples[0];
        right = samples[1];
    }

    static void Store(unsigned char* at, F left, F right)
    {
        const float samples[2] = {left, right};
        std::memcpy(at, samples, sizeof samples);
    }
};

template <class Lanes, bool kDistance, bool kRightward>
void MixGroups(const BlockMix& mix, unsigned char* at, std::size_t groups)
{
    using V = typename Lanes::V;
    using F = typename Lanes::F;
    const V pass = Lanes::Broadcast(mix.pass);
    const V cross = Lanes::Broadcast(mix.cross);
    const V half = Lanes::Broadcast(0.5);
    const V midGain = Lanes::Broadcast(mix.midGain);
    const V sideGain = Lanes::Broadcast(mix.sideGain);
    const F divisor = Lanes::BroadcastFloat(mix.levelDivisor);
    const V share = Lanes::Broadcast(mix.share);
    const F zero = Lanes::BroadcastFloat(0.0f);

    for (std::size_t g = 0; g < groups; ++g, at += Lanes::kFrames * kStereoFrameBytes) {
        F left;
        F right;
        Lanes::Load(at, left, right);

        // MixOrientation.
        {
            const V l = Lanes::Widen(left);
            const V r = Lanes::Widen(right);
            left = Lanes::Narrow((l * pass + r * cross) * half);
            right = Lanes::Narrow((r * pass + l * cross) * half);
        }

        // MixDistance, then the level step; the last four operations in float (3. above).
        if constexpr (kDistance) {
            const V l = Lanes::Widen(left);
            const V r = Lanes::Widen(right);
            const F mid = Lanes::Narrow((l + r) * midGain);
            const F side = Lanes::Narrow((r - l) * sideGain);
            left = mid - side;
            right = mid + side;
            // A division, not a multiplication by 2 / distance: the two round differently.
            left = left / divisor;
            right = right / divisor;
        }

        // MixBearing; the last step in float (3. above).
        F toLeft = zero;
        F toRight = zero;
        if constexpr (kRightward)
            toRight = Lanes::Narrow(share * Lanes::Widen(left));
        else
            toLeft = Lanes::Narrow(share * Lanes::Widen(right));
        Lanes::Store(at, (left + toLeft) - toRight, (right + toRight) - toLeft);
    }
}

// Mixes as many whole groups of Lanes::kFrames frames as `count` holds; returns how many frames
// that was.
template <class Lanes>
std::size_t MixWholeGroups(const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    const std::size_t groups = count / Lanes::kFrames;
    if (mix.useDistance) {
        if (mix.rightward)
            MixGroups<Lanes, true, true>(mix, frames, groups);
        else
            MixGroups<Lanes, true, false>(mix, frames, groups);
    } else {
        if (mix.rightward)
            MixGroups<Lanes, false, true>(mix, frames, groups);
        else
            MixGroups<Lanes, false, false>(mix, frames, groups);
    }
    return groups * Lanes::kFrames;
}

// All `count` frames: whole groups, then the rest one at a time.
template <class Lanes> void MixAllFrames(const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    const std::size_t done = MixWholeGroups<Lanes>(mix, frames, count);
    MixWholeGroups<ScalarLanes>(mix, frames + done * kStereoFrameBytes, count - done);
}

} // namespace
