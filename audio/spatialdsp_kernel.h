#pragma once

// The frame loop of the mixing callback, written once for every vector width. `Lanes` says how a
// group of frames becomes one vector of left samples and one of right samples (as doubles), how a
// vector is rounded to float, and how the group is stored again.
// Included by spatialdsp.cpp (one frame at a time) and by the x86-64 files, each compiled for its
// own instruction set.
//
// Every output bit is the one the stage functions in spatialdsp.cpp give. Per sample the loop does
// what they do, operation for operation and in the same order: the same double operations on the
// same operands, rounded to float at the same points (Lanes::Round). Two things differ, neither in
// any bit:
//
// 1. The factors that depend only on the scene come ready from BlockMix, which works them out once
//    per block with the operations that the stage functions repeat for every frame.
//
// 2. The orientation stage divides by 2.0, the loop multiplies by 0.5: both give the exact half of
//    the same double, rounded once, so the same double (the compiler makes this swap in the stage
//    function as well).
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
    static constexpr std::size_t kFrames = 1;

    static V Broadcast(double value) { return value; }
    static V Round(V value) { return static_cast<float>(value); }

    static void Load(const unsigned char* at, V& left, V& right)
    {
        float samples[2];
        std::memcpy(samples, at, sizeof samples);
        left = samples[0];
        right = samples[1];
    }

    static void Store(unsigned char* at, V left, V right)
    {
        const float samples[2] = {static_cast<float>(left), static_cast<float>(right)};
        std::memcpy(at, samples, sizeof samples);
    }
};

template <class Lanes, bool kDistance, bool kRightward>
void MixGroups(const BlockMix& mix, unsigned char* at, std::size_t groups)
{
    using V = typename Lanes::V;
    const V pass = Lanes::Broadcast(mix.Pass);
    const V cross = Lanes::Broadcast(mix.Cross);
    const V half = Lanes::Broadcast(0.5);
    const V midGain = Lanes::Broadcast(mix.MidGain);
    const V sideGain = Lanes::Broadcast(mix.SideGain);
    const V divisor = Lanes::Broadcast(mix.LevelDivisor);
    const V share = Lanes::Broadcast(mix.Share);
    const V zero = Lanes::Broadcast(0.0);

    for (std::size_t g = 0; g < groups; ++g, at += Lanes::kFrames * kStereoFrameBytes) {
        V left;
        V right;
        Lanes::Load(at, left, right);

        // MixOrientation.
        const V l = left;
        const V r = right;
        left = Lanes::Round((l * pass + r * cross) * half);
        right = Lanes::Round((r * pass + l * cross) * half);

        // MixDistance, then the level step.
        if constexpr (kDistance) {
            const V mid = Lanes::Round((left + right) * midGain);
            const V side = Lanes::Round((right - left) * sideGain);
            left = Lanes::Round(mid - side);
            right = Lanes::Round(mid + side);
            // A division, not a multiplication by 2 / distance: the two round differently.
            left = Lanes::Round(left / divisor);
            right = Lanes::Round(right / divisor);
        }

        // MixBearing. The move that is zero is still added and subtracted, as there: adding +0
        // turns a -0 sample into +0.
        V toLeft = zero;
        V toRight = zero;
        if constexpr (kRightward)
            toRight = Lanes::Round(share * left);
        else
            toLeft = Lanes::Round(share * right);
        Lanes::Store(at, (left + toLeft) - toRight, (right + toRight) - toLeft);
    }
}

// Mixes as many whole groups of Lanes::kFrames frames as `count` holds; returns how many frames
// that was.
template <class Lanes>
std::size_t MixWholeGroups(const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    const std::size_t groups = count / Lanes::kFrames;
    if (mix.UseDistance) {
        if (mix.Rightward)
            MixGroups<Lanes, true, true>(mix, frames, groups);
        else
            MixGroups<Lanes, true, false>(mix, frames, groups);
    } else {
        if (mix.Rightward)
            MixGroups<Lanes, false, true>(mix, frames, groups);
        else
            MixGroups<Lanes, false, false>(mix, frames, groups);
    }
    return groups * Lanes::kFrames;
}

// All `count` frames: whole groups, then the rest one at a time.
template <class Lanes>
void MixAllFrames(const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    const std::size_t done = MixWholeGroups<Lanes>(mix, frames, count);
    MixWholeGroups<ScalarLanes>(mix, frames + done * kStereoFrameBytes, count - done);
}

} // namespace
