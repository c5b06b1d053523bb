#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

// The two steps of repainting a sprite's picture, the surface that its control shows.

// Makes `surface` `size` large in the rotation's pixel format, where it is not, and fills it with
// `background`.
void PrepareSurface(QImage& surface, QSize size, QColor background);

// Paints `bitmap` into the prepared surface, turned counter-clockwise by `angle` degrees about the
// surface's centre (Width div 2, Height div 2). Pixels that the turned bitmap does not reach keep
// the background.
void PaintSprite(const QImage& bitmap, QImage& surface, float angle);
