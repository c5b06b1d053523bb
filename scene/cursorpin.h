#pragma once

#include <QPoint>

#include <functional>

// Puts the cursor back on a drag's anchor at the end of a mouse step and returns the anchor that
// the next movement is to be measured from.
//
// cursor is where this movement took the cursor; putCursor places the cursor at a screen point
// and cursorPosition reads where it is. After a move step the anchor has followed the cursor, and
// the cursor is left alone: a quick drag may already have taken it further.
//
// Wherever the pointer can be moved, the anchor stays what it was. Where the window system
// refuses to move it (some Wayland compositors do), the cursor is still where this movement took
// it; measured from the old anchor, every later movement would count this one again, and a turn
// would speed up as the cursor drifts away. The next movement is then measured from where the
// cursor is.
QPoint PinCursor(QPoint anchor, QPoint cursor, const std::function<void(QPoint)>& putCursor,
                 const std::function<QPoint()>& cursorPosition);
