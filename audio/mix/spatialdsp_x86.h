#pragma once

// The x86-64 frame loops. Each lives in a file of its own, compiled for its instruction set
// (audio/CMakeLists.txt); call one only where MixPathRuns says that its path runs.

#if !defined(__x86_64__)
#error "the x86 frame loops are built for x86-64 only"
#endif

#include "audio/mix/spatialdsp_block.h"

#include <cstddef>

void MixFramesSse2(const BlockMix& mix, unsigned char* frames, std::size_t count);
void MixFramesAvx(const BlockMix& mix, unsigned char* frames, std::size_t count);
void MixFramesAvx512(const BlockMix& mix, unsigned char* frames, std::size_t count);

// MixFramesOfEach for two frames each, the pair at once.
void MixPairsOfEachSse2(const BlockMix* mixes, std::size_t count, unsigned char* frames);
