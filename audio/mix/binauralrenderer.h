#pragma once

#include "audio/mix/binauralplacement.h"

#include <cstddef>
#include <memory>
#include <string>

// The binaural mix's work with OpenAL Soft (binauralrenderer.cpp) lives in a module of its own,
// opened with dlopen by the first BinauralMix (binauralmix.h): OpenAL Soft, with the ALSA and
// sndio libraries that it links, is then not loaded and relocated before the window, only at the
// first B or a binaural render. binauralmix.cpp finds the module by a path relative to the
// program's own file (set by the build), opens it and calls its one entry.

// OpenAL Soft rendering the model into our buffers: what BinauralMix does, behind it.
class BinauralRenderer {
public:
    virtual ~BinauralRenderer() = default;
    virtual const std::string& HrtfName() const = 0;
    virtual void Render(const BinauralPlacement& placement, float* frames, std::size_t count) = 0;
};

struct BinauralFunctions {
    // As BinauralMix's constructor: throws std::runtime_error when OpenAL Soft cannot render
    // binaurally here.
    std::unique_ptr<BinauralRenderer> (*open)(int sampleRate);
};

// How the reason begins when the binaural mix cannot be made, whether the module or the program
// finds it.
inline constexpr char kBinauralUnavailable[] = "The binaural mix is not available: ";

// The module's entry, as dlsym finds it.
inline constexpr const char* kBinauralEntryName = "VortelleBinauralFunctions";
using BinauralEntry = const BinauralFunctions* (*)();
