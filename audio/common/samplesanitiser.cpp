#include "audio/common/samplesanitiser.h"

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
// every block of the music passes here.
std::size_t SilenceAbove(float* samples, std::size_t count, std::uint32_t highest) noexcept
{
    // Magnitudes as signed 32-bit numbers, which they fit: SSE2 compares those four at a time.
    const auto limit = static_cast<std::int32_t>(highest);
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = std::bit_cast<std::int32_t>(samples[i]);
        const std::int32_t good = (bits & 0x7fffffff) > limit ? 0 : -1;
        samples[i] = std::bit_cast<float>(bits & good);
        replaced += static_cast<std::size_t>(good + 1);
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
