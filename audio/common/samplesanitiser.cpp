#include "audio/common/samplesanitiser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

// A float's magnitude as the bits of its absolute value: these order as the magnitudes do, with
// the infinities above every finite number and NaNs above the infinities. The comparison holds
// whatever the compiler's floating-point options.
std::uint32_t MagnitudeBits(float sample) noexcept
{
    return std::bit_cast<std::uint32_t>(sample) & 0x7fffffffu;
}

// Without a branch, so that the compiler runs it on several samples at a time: every sample of
// every block of the music passes here. The count is kept in 32 bits, as wide as a sample, so that
// it adds up in the same vectors as the samples are checked in; the caller keeps `count` within it.
// Music is nearly always all sound: the samples are only read, and written only where a bad one is
// found, so that good music costs no stores.
[[gnu::always_inline]] inline std::uint32_t CountAbove(const float* samples, std::size_t count,
                                                       std::int32_t limit) noexcept
{
    std::uint32_t refused = 0;
    for (std::size_t i = 0; i < count; ++i)
        refused += (std::bit_cast<std::int32_t>(samples[i]) & 0x7fffffff) > limit ? 1u : 0u;
    return refused;
}

[[gnu::always_inline]] inline std::uint32_t SilenceRunAbove(float* samples, std::size_t count,
                                                            std::int32_t limit) noexcept
{
    const std::uint32_t replaced = CountAbove(samples, count, limit);
    if (replaced == 0)
        return 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = std::bit_cast<std::int32_t>(samples[i]);
        const std::int32_t refused = (bits & 0x7fffffff) > limit ? -1 : 0;
        samples[i] = std::bit_cast<float>(bits & ~refused);
    }
    return replaced;
}

std::uint32_t SilenceRunAboveDefault(float* samples, std::size_t count, std::int32_t limit) noexcept
{
    return SilenceRunAbove(samples, count, limit);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight samples at a time where the processor has AVX2; SSE2, which every x86-64 has, does four.
[[gnu::target("avx2")]] std::uint32_t SilenceRunAboveAvx2(float* samples, std::size_t count,
                                                          std::int32_t limit) noexcept
{
    return SilenceRunAbove(samples, count, limit);
}

// Asked once, as the program loads, so that no call waits on a guard of a local static (the audio
// thread calls here). A call before then finds false and takes the SSE2 loop, which gives the same.
const bool gHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

std::size_t SilenceAbove(float* samples, std::size_t count, std::uint32_t highest) noexcept
{
    // Magnitudes as signed 32-bit numbers, which they fit, as the vectors compare them.
    const auto limit = static_cast<std::int32_t>(highest);
    constexpr std::size_t kRun = std::size_t{1} << 30; // what a 32-bit count holds, with room
    std::size_t replaced = 0;
    while (count > 0) {
        const std::size_t run = std::min(count, kRun);
#if defined(__x86_64__) && defined(__GNUC__)
        replaced +=
            gHasAvx2 ? SilenceRunAboveAvx2(samples, run, limit) : SilenceRunAboveDefault(samples, run, limit);
#else
        replaced += SilenceRunAboveDefault(samples, run, limit);
#endif
        samples += run;
        count -= run;
    }
    return replaced;
}

constexpr std::uint32_t kInfinityBits = 0x7f800000u;

} // namespace

std::size_t SilenceBadSamples(float* samples, std::size_t count) noexcept
{
    return SilenceAbove(samples, count, std::bit_cast<std::uint32_t>(kMaxDecodedMagnitude));
}

std::size_t SilenceNonFiniteSamples(float* samples, std::size_t count) noexcept
{
    return SilenceAbove(samples, count, kInfinityBits - 1);
}

std::size_t ClipToFullScale(float* samples, std::size_t count) noexcept
{
    constexpr std::uint32_t kFullScaleBits = std::bit_cast<std::uint32_t>(1.0f);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t magnitude = MagnitudeBits(samples[i]);
        if (magnitude <= kFullScaleBits)
            continue;
        samples[i] = magnitude > kInfinityBits ? 0.0f : std::copysign(1.0f, samples[i]);
        ++changed;
    }
    return changed;
}
