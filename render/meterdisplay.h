#pragma once

#include "render/meterpainter.h"

#include <chrono>

// The meter as it is shown: the peak bar falls back at a steady rate rather than at once, and a
// mark stays at the highest recent peak for a short hold before it falls too. Decibels, on the
// window thread.
class MeterDisplay {
public:
    static constexpr double kFallDbPerSecond = 24.0;
    static constexpr std::chrono::milliseconds kHold{1000};

    // A new reading of a channel's peak and RMS (magnitudes, 1.0 at full scale), `elapsed` after
    // the last one.
    MeterReading Update(float peak, float rms, std::chrono::milliseconds elapsed);

    // Down to the floor at once.
    void Reset() { *this = MeterDisplay(); }

private:
    MeterReading shown_;
    std::chrono::milliseconds heldFor_{0};
};

// 20 log10 of a magnitude, never below the meter's floor.
double LevelDb(float magnitude);
