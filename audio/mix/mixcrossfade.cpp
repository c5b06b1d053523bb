/*
 * Blends two stereo blocks frame by frame, asking CrossFadeGain for one weight per frame and using
 * it for both channels.
 */
#include "audio/mix/mixcrossfade.h"

#include <cmath>
#include <numbers>

float CrossFadeGain(std::size_t frame, std::size_t length)
{
    // Also keeps a length of 0 away from the division below.
    if (frame >= length)
        return 1.0f;
    const double phase = static_cast<double>(frame) / static_cast<double>(length);
    return static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * phase));
}

void CrossFadeFrames(const float* from, const float* to, float* out, std::size_t count, std::size_t start,
                     std::size_t length)
{
    for (std::size_t i = 0; i < count; ++i) {
        const float in = CrossFadeGain(start + i, length);
        const float away = 1.0f - in;
        for (std::size_t c = 0; c < 2; ++c) {
            const std::size_t at = 2 * i + c;
            out[at] = from[at] * away + to[at] * in;
        }
    }
}
