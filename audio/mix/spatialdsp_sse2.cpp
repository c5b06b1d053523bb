// The frame loop two frames at a time. SSE2 is part of every x86-64 processor: this file needs no
// flag of its own.

#include "audio/mix/spatialdsp_kernel.h"
#include "audio/mix/spatialdsp_x86.h"

#include <emmintrin.h>

namespace {

// Frames 0 and 1 in two lanes of a vector of left samples and one of right samples. As floats the
// vectors have four lanes; the other two carry along whatever is there and are never stored.
struct Sse2Lanes {
    using V = __m128d;
    using F = __m128;
    static constexpr std::size_t kFrames = 2;

    static V Broadcast(double value) { return _mm_set1_pd(value); }
    static F BroadcastFloat(float value) { return _mm_set1_ps(value); }
    static V Widen(F value) { return _mm_cvtps_pd(value); }
    static F Narrow(V value) { return _mm_cvtpd_ps(value); }

    static void Load(const unsigned char* at, F& left, F& right)
    {
        const __m128 frames = _mm_loadu_ps(reinterpret_cast<const float*>(at)); // L0 R0 L1 R1
        left = _mm_shuffle_ps(frames, frames, _MM_SHUFFLE(2, 0, 2, 0));
        right = _mm_shuffle_ps(frames, frames, _MM_SHUFFLE(3, 1, 3, 1));
    }

    static void Store(unsigned char* at, F left, F right)
    {
        _mm_storeu_ps(reinterpret_cast<float*>(at), _mm_unpacklo_ps(left, right));
    }
};

} // namespace

void MixFramesSse2(const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    MixAllFrames<Sse2Lanes>(mix, frames, count);
}

void MixPairsOfEachSse2(const BlockMix* mixes, std::size_t count, unsigned char* frames)
{
    for (std::size_t i = 0; i < count; ++i, frames += 2 * kStereoFrameBytes)
        MixWholeGroups<Sse2Lanes>(mixes[i], frames, 2);
}
