#include "scene/cursorpin.h"

QPoint PinCursor(QPoint anchor, QPoint cursor, const std::function<void(QPoint)>& putCursor,
                 const std::function<QPoint()>& cursorPosition)
{
    putCursor(anchor);
    // A cursor that moved on after it was put is no refusal: only one that stayed exactly where
    // it was tells that the window system did not move it.
    if (cursor != anchor && cursorPosition() == cursor)
        return cursor;
    return anchor;
}
