#include "app/fieldcolours.h"

#include "render/fieldpainter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// One scale's steps as thresholds of the ratio of powers that its figure is made of: a ratio's step
// is the number of thresholds at or below it, since the step never falls as the ratio rises. The
// thresholds are found once, by bisection over the doubles, with the exact figure (PowerRatioDb);
// a ratio is then placed by the bits of its exponent and its first mantissa bits, and one or two
// comparisons.
//
// That the step never falls relies on the logarithm never falling. Its error is a fraction of a
// unit in the last place, so a ratio within a part in 2^40 of a threshold, where such an error
// could show, is left to the exact figures.
class RatioSteps {
public:
    explicit RatioSteps(int (*stepOfDb)(double))
    {
        const auto stepOf = [&](std::uint64_t bits) {
            return stepOfDb(PowerRatioDb(std::bit_cast<double>(bits)));
        };
        const std::uint64_t lowest = std::bit_cast<std::uint64_t>(DBL_MIN);
        const std::uint64_t highest = std::bit_cast<std::uint64_t>(DBL_MAX);
        threshold_[0] = 0.0;
        threshold_[kFieldSteps] = std::numeric_limits<double>::infinity();
        for (int step = 1; step < kFieldSteps; ++step) {
            // The least ratio of this step or above: below `high`, above `low`.
            std::uint64_t low = lowest;
            std::uint64_t high = highest;
            while (high - low > 1) {
                const std::uint64_t middle = low + (high - low) / 2;
                (stepOf(middle) >= step ? high : low) = middle;
            }
            threshold_[static_cast<std::size_t>(step)] = std::bit_cast<double>(high);
        }
        for (std::size_t step = 0; step <= kFieldSteps; ++step) {
            surelyFrom_[step] = threshold_[step] * (1.0 + kHair);
            surelyBelow_[step] = threshold_[step] * (1.0 - kHair);
        }

        // The buckets from the first threshold's to the last's, with one more at each end for
        // every ratio below and above them.
        firstKey_ = Key(threshold_[1]);
        const std::uint64_t lastKey = Key(threshold_[kFieldSteps - 1]);
        bucketSteps_.assign(lastKey - firstKey_ + 3, 0);
        int step = 0;
        for (std::uint64_t key = firstKey_; key <= lastKey; ++key) {
            const double start = std::bit_cast<double>(key << kKeyShift);
            while (step + 1 < kFieldSteps && threshold_[static_cast<std::size_t>(step) + 1] <= start)
                ++step;
            bucketSteps_[key - firstKey_ + 1] = static_cast<std::uint8_t>(step);
            // StepOf looks one threshold on from a bucket's start: no bucket may hold two.
            if (step + 2 < kFieldSteps
                && threshold_[static_cast<std::size_t>(step) + 2]
                       < std::bit_cast<double>((key + 1) << kKeyShift))
                throw std::logic_error("a step of the field map's colours is narrower than a bucket");
        }
        bucketSteps_.back() = kFieldSteps - 1;
    }

    // The step of PowerRatioDb(ratio), or -1 where the exact figure must tell: a ratio that is not a
    // positive normal double, or lies within a hair of a threshold.
    int StepOf(double ratio) const
    {
        if (!(ratio >= DBL_MIN && ratio <= DBL_MAX))
            return -1;
        // Without a branch that the ratios decide: they fall on either side of a bucket's threshold
        // as often as not.
        const auto bucket = static_cast<std::int64_t>(Key(ratio)) - static_cast<std::int64_t>(firstKey_) + 1;
        const auto s0 = static_cast<std::size_t>(bucketSteps_[static_cast<std::size_t>(
            std::clamp<std::int64_t>(bucket, 0, static_cast<std::int64_t>(bucketSteps_.size()) - 1))]);
        const std::size_t s = s0 + (ratio >= threshold_[s0 + 1] ? 1 : 0);
        const int step = static_cast<int>(s);
        return ratio >= surelyFrom_[s] && ratio < surelyBelow_[s + 1] ? step : -1;
    }

private:
    // A bucket spans 2^-7 of its values, less than a step of either scale (over 2 %).
    static constexpr int kKeyShift = 52 - 7;
    static constexpr double kHair = 0x1p-40;

    static std::uint64_t Key(double ratio) { return std::bit_cast<std::uint64_t>(ratio) >> kKeyShift; }

    std::array<double, kFieldSteps + 1> threshold_{};   // [0] 0, [kFieldSteps] infinity
    std::array<double, kFieldSteps + 1> surelyFrom_{};  // a hair above each threshold
    std::array<double, kFieldSteps + 1> surelyBelow_{}; // a hair below it
    std::uint64_t firstKey_ = 0;
    std::vector<std::uint8_t> bucketSteps_; // each bucket's step at its start (first, last: the ends)
};

} // namespace

void FieldColours(const MixGains* gains, std::size_t count, QRgb* colours)
{
    static const RatioSteps balanceSteps(FieldBalanceStep);
    static const RatioSteps levelSteps(FieldLevelStep);
    const QRgb* const table = FieldColourTable();
    for (std::size_t i = 0; i < count; ++i) {
        const MixGains& g = gains[i];
        // The very ratios that BalanceDb and LevelDb take the logarithm of.
        const int balance = balanceSteps.StepOf(LeftPower(g) / RightPower(g));
        const int level = levelSteps.StepOf(TotalPower(g) / 2.0);
        colours[i] =
            balance >= 0 && level >= 0
                ? table[static_cast<std::size_t>(balance) * kFieldSteps + static_cast<std::size_t>(level)]
                : FieldColour(BalanceDb(g), LevelDb(g));
    }
}
