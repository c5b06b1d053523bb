#include "scene/cursorpin.h"

bool PlatformMovesPointer(const QString& platformName)
{
    // "wayland", and the plugins named after a client buffer integration ("wayland-egl", ...).
    return !platformName.startsWith(QLatin1String("wayland"));
}

QPoint PinCursor(QPoint anchor, QPoint cursor, bool pointerMovable,
                 const std::function<void(QPoint)>& putCursor)
{
    // After a move step the anchor is where the cursor was read, so it is there already, or
    // further on where a quick drag has taken it since; putting it back would undo that.
    if (cursor == anchor)
        return anchor;
    if (!pointerMovable)
        return cursor;
    putCursor(anchor);
    return anchor;
}
