/*
 * Filters interleaved stereo blocks with the K-weighting, averages their power, and turns a pair
 * of powers into a gain ramped over a block. MusicCovariance feeds three SlowMeans from one pass
 * over the music, and MixedPower evaluates four gains against the covariance without running the
 * mix; OutputPower measures a finished mix directly. Filter state and means carry over from call
 * to call, so blocks must arrive in playing order.
 */
#include "audio/mix/loudnessmatch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

KWeighting::KWeighting(double sampleRate)
{
    // The shelf: +4 dB above about 1.7 kHz, a head's effect on the sound.
    {
        const double f0 = 1681.974450955533;
        const double gainDb = 3.999843853973347;
        const double q = 0.7071752369554196;
        // The tangent prewarps the corner frequency for the bilinear transform, so the shelf sits
        // at the same place at any sample rate well above twice f0.
        const double k = std::tan(std::numbers::pi * f0 / sampleRate);
        const double vh = std::pow(10.0, gainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf_ = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
    // The high-pass: the RLB weighting, below about 38 Hz.
    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        // The numerator 1, -2, 1 sums to zero, which blocks a constant offset entirely.
        highPass_ = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
}

double KWeighting::Biquad::Process(double x)
{
    // Transposed direct form II.
    const double y = b0 * x + z1;
    // z1 must be updated first: it needs z2 as the previous sample left it.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

double KWeighting::Process(double x)
{
    return highPass_.Process(shelf_.Process(x));
}

void KWeighting::Reset()
{
    shelf_.z1 = shelf_.z2 = 0.0;
    highPass_.z1 = highPass_.z2 = 0.0;
}

double MixedPower(const MixGains& g, const Covariance& c)
{
    // The mean of (aL + bR)² expanded. With a = b = 0.5 and both powers 1, a product of 1 gives 1,
    // and a product of -1 cancels to 0.
    const auto output = [&c](double fromLeft, double fromRight) {
        return fromLeft * fromLeft * c.leftPower + fromRight * fromRight * c.rightPower
               + 2.0 * fromLeft * fromRight * c.product;
    };
    return output(g.leftFromLeft, g.leftFromRight) + output(g.rightFromLeft, g.rightFromRight);
}

SlowMean::SlowMean(double sampleRate)
    : frames_(kMatchSeconds * sampleRate)
{
}

void SlowMean::Add(double value, std::size_t frames)
{
    if (frames == 0)
        return;
    const auto n = static_cast<double>(frames);
    // Counted before the weight is taken, so the first block weighs n / n = 1 and replaces the
    // mean outright. At 48 kHz with blocks of 480 frames, the exponential weight takes over at the
    // 301st block.
    seen_ += n;
    // The plain mean while fewer than the time constant's frames have passed, then the exponential
    // average: the weight of the new frames never falls below what the time constant gives them.
    const double weight = std::max(n / seen_, -std::expm1(-n / frames_));
    mean_ += weight * (value - mean_);
}

void SlowMean::Reset()
{
    seen_ = 0.0;
    mean_ = 0.0;
}

MusicCovariance::MusicCovariance(double sampleRate)
    : leftWeighting_(sampleRate)
    , rightWeighting_(sampleRate)
    , left_(sampleRate)
    , right_(sampleRate)
    , product_(sampleRate)
{
}

void MusicCovariance::Add(const float* frames, std::size_t count)
{
    if (count == 0)
        return;
    double ll = 0.0;
    double rr = 0.0;
    double lr = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double l = leftWeighting_.Process(frames[2 * i]);
        const double r = rightWeighting_.Process(frames[2 * i + 1]);
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    const auto n = static_cast<double>(count);
    last_ = {ll / n, rr / n, lr / n};
    left_.Add(last_.leftPower, count);
    right_.Add(last_.rightPower, count);
    product_.Add(last_.product, count);
}

OutputPower::OutputPower(double sampleRate)
    : leftWeighting_(sampleRate)
    , rightWeighting_(sampleRate)
    , power_(sampleRate)
{
}

void OutputPower::Add(const float* frames, std::size_t count)
{
    if (count == 0)
        return;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double l = leftWeighting_.Process(frames[2 * i]);
        const double r = rightWeighting_.Process(frames[2 * i + 1]);
        // Both channels are summed per frame, as MixedPower sums both outputs, so the two powers
        // compare directly.
        sum += l * l + r * r;
    }
    power_.Add(sum / static_cast<double>(count), count);
}

void OutputPower::Reset()
{
    // The filters' memory goes too, or the old sound's tail would leak into the new mean.
    leftWeighting_.Reset();
    rightWeighting_.Reset();
    power_.Reset();
}

double MatchingGain(double target, double power)
{
    // Below this both are silence (-150 dB): nothing to match.
    constexpr double kSilent = 1.0e-15;
    // Negated comparisons also send NaN to the gain of 1.
    if (!(target > kSilent) || !(power > kSilent))
        return 1.0;
    const double limit = std::pow(10.0, kMaxMatchDb / 20.0);
    // The root turns a power ratio into an amplitude gain: target 4 over power 1 gives 2. The
    // limit is about 15.85.
    return std::clamp(std::sqrt(target / power), 1.0 / limit, limit);
}

void RampGain(float* frames, std::size_t count, double from, double to)
{
    if (count == 0)
        return;
    // Dividing by count, not count - 1, leaves `to` for the next block's first frame: 1 to 2 over
    // four frames gives 1, 1.25, 1.5, 1.75.
    const double step = (to - from) / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double gain = from + step * static_cast<double>(i);
        frames[2 * i] = static_cast<float>(frames[2 * i] * gain);
        frames[2 * i + 1] = static_cast<float>(frames[2 * i + 1] * gain);
    }
}
