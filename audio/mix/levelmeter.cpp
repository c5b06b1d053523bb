#include "audio/mix/levelmeter.h"

#include <algorithm>
#include <cmath>

namespace {

// Raises `target` to `value` unless it is already as high; the window thread may meanwhile have
// taken it (set it to 0), which the retry sees.
void RaiseTo(std::atomic<float>& target, float value) noexcept
{
    float current = target.load(std::memory_order_relaxed);
    while (value > current && !target.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

} // namespace

void LevelMeter::Measure(const float* frames, std::size_t count, int sampleRate) noexcept
{
    if (count == 0 || sampleRate <= 0)
        return;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    double sumLeft = 0.0;
    double sumRight = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const float l = frames[2 * i];
        const float r = frames[2 * i + 1];
        peakLeft = std::max(peakLeft, std::fabs(l));
        peakRight = std::max(peakRight, std::fabs(r));
        sumLeft += static_cast<double>(l) * l;
        sumRight += static_cast<double>(r) * r;
    }
    RaiseTo(left_.peak, peakLeft);
    RaiseTo(right_.peak, peakRight);

    // An exponential average over kRmsSeconds, taken a block at a time: the block's mean square
    // weighs as its length would weigh frame by frame.
    const double keep = std::exp(-static_cast<double>(count) / (kRmsSeconds * sampleRate));
    const auto average = [&](std::atomic<float>& meanSquare, double sum) {
        const double blockMean = sum / static_cast<double>(count);
        const double old = meanSquare.load(std::memory_order_relaxed);
        meanSquare.store(static_cast<float>(old * keep + blockMean * (1.0 - keep)),
                         std::memory_order_relaxed);
    };
    average(left_.meanSquare, sumLeft);
    average(right_.meanSquare, sumRight);
}

StereoLevel LevelMeter::Take() noexcept
{
    const auto take = [](Channel& channel) {
        return ChannelLevel{channel.peak.exchange(0.0f, std::memory_order_relaxed),
                            std::sqrt(channel.meanSquare.load(std::memory_order_relaxed))};
    };
    return {take(left_), take(right_)};
}

void LevelMeter::Reset() noexcept
{
    for (Channel* channel : {&left_, &right_}) {
        channel->peak.store(0.0f, std::memory_order_relaxed);
        channel->meanSquare.store(0.0f, std::memory_order_relaxed);
    }
}
