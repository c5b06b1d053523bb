#pragma once

// The blind A/B/X test of two mixes: its trials and its score, without a window. docs/abx.md says
// how the test runs and what its probability means.

#include "audio/mix/panlaws.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

// One of the two mixes compared: what X hides, and what the user answers.
enum class AbxSide { A, B };

// What the user may listen to: A, B, or X (A or B, hidden).
enum class AbxSample { A, B, X };

// "A" or "B".
const char* AbxSideName(AbxSide side);

// One answered trial.
struct AbxTrial {
    int number = 0; // from 1
    AbxSide x = AbxSide::A;
    AbxSide answer = AbxSide::A;
    int listenedA = 0; // how many times each sample was chosen before the answer
    int listenedB = 0;
    int listenedX = 0;
    std::chrono::system_clock::time_point answered;

    bool Correct() const { return x == answer; }
};

// The trials of one test of law A against law B. Each trial hides one of the two as X, drawn at
// random with even odds, independently of the trials before; the user listens to A, B and X as
// often as they like, in any order, and then answers which one X is, which starts the next trial.
class AbxTest {
public:
    // Seeded from std::random_device. Throws std::invalid_argument when a and b are the same law:
    // there would be nothing to tell apart.
    AbxTest(Law a, Law b);
    // With a seed of its own, for a test that must draw the same X every time.
    AbxTest(Law a, Law b, std::uint32_t seed);

    Law LawA() const { return a_; }
    Law LawB() const { return b_; }

    // The trial being asked, from 1: one more than the trials answered.
    int TrialNumber() const { return static_cast<int>(trials_.size()) + 1; }

    // Counts a listen to `sample` in the trial being asked, and gives the law to play for it.
    Law Listen(AbxSample sample);

    // Answers the trial being asked, and starts the next with a new X. Gives the trial as answered.
    const AbxTrial& Answer(AbxSide answer,
                           std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

    const std::vector<AbxTrial>& Trials() const { return trials_; }
    int Answered() const { return static_cast<int>(trials_.size()); }
    int Correct() const { return correct_; }

    // AbxGuessingProbability of the score so far.
    double GuessingProbability() const;

    // AbxStatusText of the score so far, with the locale's decimal point.
    QString StatusText() const;

private:
    AbxSide DrawX();
    Law LawOf(AbxSide side) const { return side == AbxSide::A ? a_ : b_; }

    Law a_;
    Law b_;
    std::mt19937 random_;
    AbxSide x_;
    int listened_[3] = {};
    int correct_ = 0;
    std::vector<AbxTrial> trials_;
};

// The probability of `correct` or more right answers in `trials` by guessing, each answer right
// with probability 1/2: the sum over k >= correct of C(trials, k) / 2^trials. 1 for correct <= 0,
// 0 for correct > trials. Within a few units in the last place of a double for any number of
// trials (the work grows with it); exact for small numbers, as 2517/65536 for 12 of 16.
double AbxGuessingProbability(int trials, int correct);

// The window's line about the test: the trial asked and, once one is answered, the score and the
// probability of doing as well by guessing, in per cent with two significant digits:
//     Trial 1: is X A or B?
//     Trial 5: 4 of 4 right; by guessing as well or better: 6.3 %
// `decimalPoint` separates the per cent's decimals (a full stop when empty).
QString AbxStatusText(int trialNumber, int answered, int correct, double probability,
                      const QString& decimalPoint);
