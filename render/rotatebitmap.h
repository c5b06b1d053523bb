#pragma once

#include <QImage>

#include <cstdint>

// Paints Source into Dest turned counter-clockwise on screen by Angle degrees about the point
// (CenterX, CenterY) of Dest.
//
// Both pictures are first converted to QImage::Format_BGR888 where they are not (keeping what they
// show); Source is otherwise left as it is. Every pixel of Dest is mapped back into Source: the
// nearest source pixel is blended with its neighbours one column right, one row down and
// diagonally, in extended precision, and rounded to the nearest byte, halves to even. Pixels of
// Dest whose source position falls outside Source are not written and keep what they held, so the
// caller fills Dest with its background first. The fill bytes at the ends of rows are never read
// or written.
//
// The arithmetic is exact to the last bit on purpose: the pictures it makes are part of what
// the program shows, and the tests compare them byte for byte.
void RotateBitmap(QImage& Source, QImage& Dest, int CenterX, int CenterY, long double Angle);

// High when Value > High, else Low when Value < Low, else Value; the upper bound is tested first.
int ClampInt(int Value, int Low, int High);

// Value limited to 0..255.
std::uint8_t ClampByte(int Value);
