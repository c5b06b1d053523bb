#pragma once

// A block of full-scale music for the mixing callback: both channels within [-1, 1], out of step
// with each other.

#include "audio/mix/spatialdsp.h"

#include <cmath>
#include <cstddef>
#include <vector>

inline std::vector<StereoFrame> MusicBlock(std::size_t frames)
{
    std::vector<StereoFrame> block(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = static_cast<double>(i) * 0.05;
        block[i] = {static_cast<float>(std::sin(phase)), static_cast<float>(std::cos(phase * 1.3))};
    }
    return block;
}
