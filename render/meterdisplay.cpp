/*
 * Converts a channel's readings to decibels and carries its peak bar and held mark between calls,
 * so each channel needs its own MeterDisplay.
 */
#include "render/meterdisplay.h"

#include <algorithm>
#include <cmath>

double LevelDb(float magnitude)
{
    // NaN fails this too and gives the floor.
    if (!(magnitude > 0.0f))
        return kMeterFloorDb;
    return std::max(kMeterFloorDb, 20.0 * std::log10(static_cast<double>(magnitude)));
}

MeterReading MeterDisplay::Update(float peak, float rms, std::chrono::milliseconds elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double fallen = kFallDbPerSecond * seconds;

    const double peakDb = LevelDb(peak);
    shown_.peakDb = std::max(peakDb, std::max(kMeterFloorDb, shown_.peakDb - fallen));
    shown_.rmsDb = LevelDb(rms);

    if (peakDb >= shown_.holdDb) {
        shown_.holdDb = peakDb;
        heldFor_ = std::chrono::milliseconds(0);
    } else if ((heldFor_ += elapsed) > kHold) {
        // Past the hold, 50 ms lowers the mark by 1.2 dB, but not below the peak bar.
        shown_.holdDb = std::max(shown_.peakDb, std::max(kMeterFloorDb, shown_.holdDb - fallen));
    }
    return shown_;
}
