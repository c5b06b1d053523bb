#pragma once

#include <QString>

// The window's title: the program's name, then what plays ("Vortelle - " and the piece's title,
// or its file name when it has none; just the name for the built-in music, whose `playing` is
// empty), then the mix when it is the binaural one.
QString WindowTitle(const QString& playing, bool binaural);
