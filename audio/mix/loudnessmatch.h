#pragma once

// Matches the loudness of a pan law or the binaural mix to the exact mix's, so that switching from
// one to another changes how the scene is placed, not how loud it is.
//
// Loudness (EBU R128) is the power of the K-weighted signal, summed over the two channels. Every
// mix but the binaural one is four gains, a linear map of the music's two channels, so its
// K-weighted power is a quadratic form of the music's K-weighted covariance (the powers of its left
// and right channels and their product): with that covariance known, the exact mix's power and a
// law's are worked out, not measured, for the scene of each block, and the law gets the gain that
// makes its power the exact mix's. The covariance is what the music is, not what the scene is: it
// is averaged over a few seconds (kMatchSeconds) of the music as decoded. The binaural mix filters
// the sound, so its power is measured on its output, and the exact mix's worked out for each of the
// same blocks, both averaged alike from the moment the binaural mix is heard.
//
// Everything here runs on the audio thread: no allocation, no lock.

#include "audio/mix/mixgains.h"

#include <cstddef>

// How long the music's covariance and the binaural mix's power are averaged over (an exponential
// average with this time constant; until this much music has passed, the plain mean so far).
inline constexpr double kMatchSeconds = 3.0;

// The most a matching gain raises or lowers a law, in dB: beyond it the law is far from the
// exact mix's level only because one of them is all but silent.
inline constexpr double kMaxMatchDb = 24.0;

// The K-weighting filter of ITU-R BS.1770 (a high shelf, then a high-pass), for one channel at any
// sample rate, from the filter's analogue parameters as the standard's 48 kHz coefficients imply.
class KWeighting {
public:
    explicit KWeighting(double sampleRate);
    double Process(double x);
    void Reset();

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0, z2 = 0.0;
        double Process(double x);
    };
    Biquad shelf_;
    Biquad highPass_;
};

// The music's K-weighted covariance: the mean of L², R² and L·R.
struct Covariance {
    double leftPower = 0.0;
    double rightPower = 0.0;
    double product = 0.0;
};

// The K-weighted power of the output of four gains for music of covariance `c`: both outputs'.
double MixedPower(const MixGains& gains, const Covariance& c);

// An exponential average over kMatchSeconds that starts as the plain mean.
class SlowMean {
public:
    explicit SlowMean(double sampleRate);
    // Adds `frames` frames whose mean is `value`.
    void Add(double value, std::size_t frames);
    double Mean() const { return mean_; }
    bool Empty() const { return seen_ == 0.0; }
    void Reset();

private:
    double frames_; // kMatchSeconds in frames
    double seen_ = 0.0;
    double mean_ = 0.0;
};

// The music's covariance, K-weighted and averaged, from each block as decoded.
class MusicCovariance {
public:
    explicit MusicCovariance(double sampleRate);
    void Add(const float* frames, std::size_t count);
    Covariance Mean() const { return {left_.Mean(), right_.Mean(), product_.Mean()}; }
    // The last block's alone.
    Covariance Last() const { return last_; }

private:
    KWeighting leftWeighting_;
    KWeighting rightWeighting_;
    SlowMean left_;
    SlowMean right_;
    SlowMean product_;
    Covariance last_;
};

// The K-weighted power of a mix's output, both channels, averaged: the binaural mix's.
class OutputPower {
public:
    explicit OutputPower(double sampleRate);
    void Add(const float* frames, std::size_t count);
    double Mean() const { return power_.Mean(); }
    bool Empty() const { return power_.Empty(); }
    void Reset();

private:
    KWeighting leftWeighting_;
    KWeighting rightWeighting_;
    SlowMean power_;
};

// The gain that brings a mix of power `power` to `target`, within ±kMaxMatchDb; 1 where either is
// silent.
double MatchingGain(double target, double power);

// Scales `count` interleaved stereo frames by a gain going in a straight line from `from` at the
// first frame to `to` at the frame after the last, so that a gain that changes from one block to
// the next does not step.
void RampGain(float* frames, std::size_t count, double from, double to);
