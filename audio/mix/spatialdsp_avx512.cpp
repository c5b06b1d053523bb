// The frame loop eight frames at a time, compiled with -mavx512f and using nothing beyond
// AVX-512F.

#include "audio/mix/spatialdsp_kernel.h"
#include "audio/mix/spatialdsp_x86.h"

// GCC 12 warns, wrongly, that the placeholder for unused lanes in its own AVX-512 intrinsics may be
// used uninitialised (the intrinsics start from an "undefined" vector that they then overwrite).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// Frames 0 to 7 in the eight lanes of a vector of left samples and one of right samples.
struct Avx512Lanes {
    using V = __m512d;
    using F = __m256;
    static constexpr std::size_t kFrames = 8;

    static V Broadcast(double value) { return _mm512_set1_pd(value); }
    static F BroadcastFloat(float value) { return _mm256_set1_ps(value); }
    static V Widen(F value) { return _mm512_cvtps_pd(value); }
    static F Narrow(V value) { return _mm512_cvtpd_ps(value); }

    static void Load(const unsigned char* at, F& left, F& right)
    {
        const __m512 frames = _mm512_loadu_ps(at); // L0 R0 L1 R1 ... L7 R7
        const __m512i apart = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
        const __m512 sorted = _mm512_permutexvar_ps(apart, frames); // L0 ... L7 R0 ... R7
        left = _mm512_castps512_ps256(sorted);
        right = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(sorted), 1));
    }

    static void Store(unsigned char* at, F left, F right)
    {
        // Index 16 and above picks from the second vector: L0 R0 L1 R1 ... L7 R7.
        const __m512i together = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
        _mm512_storeu_ps(at, _mm512_permutex2var_ps(_mm512_castps256_ps512(left), together,
                                                    _mm512_castps256_ps512(right)));
    }
};

} // namespace

void MixFramesAvx512(const BlockMix& mix, unsigned char* frames, std::size_t count)
{
    MixAllFrames<Avx512Lanes>(mix, frames, count);
}
