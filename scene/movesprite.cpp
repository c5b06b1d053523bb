/*
 * Computes a dragged sprite's new rectangle from plain values, touching no widget.
 */
#include "scene/movesprite.h"

QRect MovedSprite(const QRect& sprite, int dx, int dy, const QSize& clientArea)
{
    int left = sprite.left() + dx;
    int top = sprite.top() + dy;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    // Tested after the raise to 0, so a sprite wider than the area ends with a negative left.
    if (clientArea.width() < left + sprite.width())
        left = clientArea.width() - sprite.width();
    if (clientArea.height() < top + sprite.height())
        top = clientArea.height() - sprite.height();
    return {QPoint(left, top), sprite.size()};
}
