#pragma once

#include <QRect>
#include <QSize>

// Where a left-button drag puts a sprite: moved by (dx, dy), then kept inside the client area.
// Left and Top are raised to 0 where they went below it; then a sprite that would pass the right or
// bottom edge is put flush with that edge. The size never changes.
QRect MovedSprite(const QRect& sprite, int dx, int dy, const QSize& clientArea);
