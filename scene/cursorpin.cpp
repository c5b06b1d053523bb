#include "scene/cursorpin.h"

QPoint PinCursor(QPoint anchor, QPoint cursor, const std::function<void(QPoint)>& putCursor,
                 const std::function<QPoint()>& cursorPosition)
{
    // After a move step the anchor is where the cursor was read, so it is there already, or
    // further on where a quick drag has taken it since; putting it back would undo that.
    if (cursor == anchor)
        return anchor;

    putCursor(anchor);
    // A cursor that moved on after it was put is no refusal: only one that stayed exactly where
    // it was tells that the window system did not move it.
    if (cursorPosition() == cursor)
        return cursor;
    return anchor;
}
