#pragma once

// The blend that moves the sound from one mix to another while the music plays (the exact mix and
// the binaural one, audio/mix/binauralmix.h): for the blocks of the fade both mixes render the same
// music, each from its own copy of the block, and these functions blend the two copies frame by
// frame with a raised-cosine ramp. The two gains add up to one at every frame, so the level stays
// where it was for the music that both mixes share, with no step at either end.

#include "audio/common/audiosettings.h"

#include <cstddef>

// 20 ms: long enough that the change makes no click, short enough to compare the two mixes.
inline constexpr std::size_t kCrossFadeFrames = kMusicSampleRate / 50;

// The gain of the mix that fades in, `frame` frames into a fade of `length` frames: a raised
// cosine from 0 at frame 0 to 1 at `length`, and 1 from there on (and for a fade of no length).
// The mix that fades out has 1 minus this.
float CrossFadeGain(std::size_t frame, std::size_t length);

// Blends `count` interleaved stereo frames: out = from * (1 - g) + to * g, with g the
// CrossFadeGain of frame `start + i` for the i-th frame. `out` may be `from` or `to`.
void CrossFadeFrames(const float* from, const float* to, float* out, std::size_t count, std::size_t start,
                     std::size_t length);
