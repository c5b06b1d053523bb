#pragma once

#include "audio/mix/mixswitch.h"

#include <QString>

// What is heard in place of the exact mix, as the title and the lens name it: the binaural mix
// ("binaural"), or a pan law with its distance model ("constant-power, inverse"), then
// ", loudness not matched" when it is not; empty for the exact mix.
QString HeardMixText(const MixChoice& heard);

// The window's title: the program's name, then what plays ("Vortelle - " and the piece's title,
// or its file name when it has none; just the name for the built-in music, whose `playing` is
// empty), then in brackets what is heard when it is not the exact mix.
QString WindowTitle(const QString& playing, const MixChoice& heard);
