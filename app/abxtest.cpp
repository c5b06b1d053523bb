#include "app/abxtest.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <stdexcept>

const char* AbxSideName(AbxSide side)
{
    return side == AbxSide::A ? "A" : "B";
}

AbxTest::AbxTest(Law a, Law b)
    : AbxTest(a, b, std::random_device{}())
{
}

AbxTest::AbxTest(Law a, Law b, std::uint32_t seed)
    : a_(a)
    , b_(b)
    , random_(seed)
{
    if (a == b)
        throw std::invalid_argument(std::string("an A/B/X test needs two different mixes, not ") + LawName(a)
                                    + " twice");
    x_ = DrawX();
}

AbxSide AbxTest::DrawX()
{
    // The top bit of the generator's next number: std::mt19937's numbers are the same everywhere,
    // where the standard library's distributions may differ, so a seed gives the same trials.
    return (random_() >> 31) == 0 ? AbxSide::A : AbxSide::B;
}

Law AbxTest::Listen(AbxSample sample)
{
    ++listened_[static_cast<int>(sample)];
    switch (sample) {
    case AbxSample::A:
        return a_;
    case AbxSample::B:
        return b_;
    case AbxSample::X:
        break;
    }
    return LawOf(x_);
}

const AbxTrial& AbxTest::Answer(AbxSide answer, std::chrono::system_clock::time_point when)
{
    AbxTrial trial;
    trial.number = TrialNumber();
    trial.x = x_;
    trial.answer = answer;
    trial.listenedA = listened_[static_cast<int>(AbxSample::A)];
    trial.listenedB = listened_[static_cast<int>(AbxSample::B)];
    trial.listenedX = listened_[static_cast<int>(AbxSample::X)];
    trial.answered = when;
    trials_.push_back(trial);
    if (trial.Correct())
        ++correct_;
    for (int& count : listened_)
        count = 0;
    x_ = DrawX();
    return trials_.back();
}

double AbxTest::GuessingProbability() const
{
    return AbxGuessingProbability(Answered(), correct_);
}

QString AbxTest::StatusText() const
{
    return AbxStatusText(TrialNumber(), Answered(), correct_, GuessingProbability(),
                         QLocale().decimalPoint());
}

namespace {

// P(at least `correct` of `trials`) for correct >= trials / 2, where each term of the sum is at
// most the one before.
long double UpperTail(int n, int c)
{
    // The terms C(n, k) are built factor by factor, C(n, k + 1) = C(n, k) (n - k) / (k + 1): each
    // product is divisible by its divisor, so while they stay below 2^64 they and their sum are
    // exact. Their binary exponent is kept apart, scaling them by a power of two (which loses
    // nothing), so that neither they nor 2^-n leave the range of a long double for any n.
    const int factors = std::min(c, n - c); // C(n, c) = C(n, n - c)
    long double term = 1.0L;
    long exponent = -n;
    for (int i = 0; i < factors; ++i) {
        term = term * (n - i) / (i + 1);
        int e = 0;
        term = std::frexp(term, &e);
        exponent += e;
    }
    long double sum = 0.0L;
    for (int k = c; k <= n && term > 0.0L; ++k) {
        sum += term;
        term = term * (n - k) / (k + 1);
    }
    int e = 0;
    const long double scaled = std::frexp(sum, &e);
    exponent += e;
    if (exponent < -100000) // far below the smallest double
        return 0.0L;
    return std::ldexp(scaled, static_cast<int>(exponent));
}

} // namespace

double AbxGuessingProbability(int trials, int correct)
{
    if (correct <= 0)
        return 1.0;
    if (correct > trials)
        return 0.0;
    // The lower part of the sum through the symmetry of C(n, k): P(X >= c) = 1 - P(X >= n - c + 1).
    if (2 * correct < trials)
        return static_cast<double>(1.0L - UpperTail(trials, trials - correct + 1));
    return static_cast<double>(UpperTail(trials, correct));
}

namespace {

// A probability in per cent, two significant digits, halves rounded up: "100", "62", "6.3",
// "0.38"; "under 0.001" below that.
QString Percent(double probability, const QString& decimalPoint)
{
    const double percent = probability * 100.0;
    if (percent < 0.001)
        return QStringLiteral("under 0") + decimalPoint + QStringLiteral("001");
    const int decimals = std::max(0, 1 - static_cast<int>(std::floor(std::log10(percent))));
    const long long scaled = std::llround(percent * std::pow(10.0, decimals));
    QString digits = QString::number(scaled).rightJustified(decimals + 1, QLatin1Char('0'));
    if (decimals > 0)
        digits.insert(digits.size() - decimals, decimalPoint);
    return digits;
}

} // namespace

QString AbxStatusText(int trialNumber, int answered, int correct, double probability,
                      const QString& decimalPoint)
{
    if (answered == 0)
        return QStringLiteral("Trial %1: is X A or B?").arg(trialNumber);
    return QStringLiteral("Trial %1: %2 of %3 right; by guessing as well or better: %4 %")
        .arg(trialNumber)
        .arg(correct)
        .arg(answered)
        .arg(Percent(probability, decimalPoint.isEmpty() ? QStringLiteral(".") : decimalPoint));
}
