// The frame loop four frames at a time, compiled with -mavx. Only AVX itself: the loop has no use
// for AVX2, and so runs on every processor that has AVX.

#include "audio/mix/spatialdsp_kernel.h"
#include "audio/mix/spatialdsp_x86.h"

#include <immintrin.h>

namespace {

// Frames 0 to 3 in the four lanes of a vector of left samples and one of right samples.
struct AvxLanes {
    using V = __m256d;
    using F = __m128;
    static constexpr std::size_t kFrames = 4;

    static V Broadcast(double value) { return _mm256_set1_pd(value); }
    static F BroadcastFloat(float value) { return _mm_set1_ps(value); }
    static V Widen(F value) { return _mm256_cvtps_pd(value); }
    static F Narrow(V value) { return _mm256_cvtpd_ps(value); }

    static void Load(const unsigned char* at, F& left, F& right)
    {
        const auto* samples = reinterpret_cast<const float*>(at);
        const __m128 first = _mm_loadu_ps(samples);      // L0 R0 L1 R1
        const __m128 second = _mm_loadu_ps(samples + 4); // L2 R2 L3 R3
        left = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
        right = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    }

    static void Store(unsigned char* at, F left, F right)
    {
        auto* samples = reinterpret_cast<float*>(at);
        _mm_storeu_ps(samples, _mm_unpacklo_ps(left, right));
        _mm_storeu_ps(samples + 4, _mm_unpackhi_ps(left, right));
    }
};

} // namespace

void MixFramesAvx(const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    MixAllFrames<AvxLanes>(mix, frames, count);
}
