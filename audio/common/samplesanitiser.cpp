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

std::size_t SilenceAbove(float* samples, std::size_t count, std::uint32_t highest) noexcept
{
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (MagnitudeBits(samples[i]) > highest) {
            samples[i] = 0.0f;
            ++replaced;
        }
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
