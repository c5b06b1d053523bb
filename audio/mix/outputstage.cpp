/*
 * Applies the gain to a block in place, then, for a device, clips and measures it. The gain
 * reached at the end of one block is kept in applied_, where the next block's ramp starts.
 * Clipping comes before metering, so the meter gets the clipped samples.
 */
#include "audio/mix/outputstage.h"

#include "audio/common/samplesanitiser.h"

#include <algorithm>
#include <cmath>

void OutputStage::Finish(float* frames, std::size_t count, int sampleRate) noexcept
{
    const float target = Gain();
    // A change to mute still ramps down first: unless paused, zeros wait until applied_ has
    // reached 0 too.
    if (Paused() || (target == 0.0f && applied_ == 0.0f)) {
        // Zeros written, not multiplied: 0 times what is not a number is not a number.
        std::fill(frames, frames + 2 * count, 0.0f);
        applied_ = target;
    } else if (target != applied_ && count > 0) {
        const float step = (target - applied_) / static_cast<float>(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The last frame takes target itself, so rounding leaves no remainder: from 1 to 0
            // over 4 frames the gains are 0.75, 0.5, 0.25, 0.
            const float gain = i + 1 == count ? target : applied_ + step * static_cast<float>(i + 1);
            frames[2 * i] *= gain;
            frames[2 * i + 1] *= gain;
        }
        applied_ = target;
    } else if (target != 1.0f) {
        for (std::size_t i = 0; i < 2 * count; ++i)
            frames[i] *= target;
    }
    if (target_ == Target::File)
        return;
    if (const std::size_t clipped = ClipToFullScale(frames, 2 * count))
        clipped_.fetch_add(clipped, std::memory_order_relaxed);
    meter_.Measure(frames, count, sampleRate);
}

float GainOfDb(int db)
{
    return db == 0 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0));
}
