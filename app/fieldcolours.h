#pragma once

// The field map's colours straight from each point's gains: for every point the colour that
// FieldColour gives for its exact BalanceDb and LevelDb, mostly without a logarithm.

#include "audio/mix/mixgains.h"

#include <QRgb>

#include <cstddef>

void FieldColours(const MixGains* gains, std::size_t count, QRgb* colours);
