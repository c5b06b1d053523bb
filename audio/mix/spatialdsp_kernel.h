#pragma once

// The frame loop of the mixing callback, written once for every vector width. `Lanes` says how a
// group of frames becomes one vector of left samples and one of right samples (floats, F), how
// such a vector is widened to double (V) and rounded back, and how the group is stored again.
// Included by spatialdsp.cpp (one frame at a time) and by the x86-64 files, each compiled for its
// own instruction set.
//
// Every output bit is the one the stage functions in spatialdsp.cpp give: per sample the loop does
// what they do, in the same order, with the same roundings to float. Where it differs (factors
// worked out once per block in BlockMix, a multiplication by 0.5 for a division by 2.0, single
// float operations for double ones rounded straight to float) no bit changes; docs/architecture.md
// ("The exact mix's arithmetic") says why.
//
// These files are compiled with -ffp-contract=off: a fused multiply-add would round once where the
// stage functions round twice.
//
// Everything here has internal linkage: an inline function or template that the linker may merge
// across files could otherwise be kept in its AVX-512 form and run on a processor without it.

#include "audio/mix/spatialdsp_block.h"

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
