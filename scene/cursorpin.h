#pragma once

#include <QPoint>
#include <QString>

#include <functional>

// Whether the window system behind Qt's platform `platformName`
// (QGuiApplication::platformName()) lets a program move the pointer. Qt's Wayland platforms cannot:
// a Wayland compositor moves the pointer for no client. X (xcb, also through XWayland, which moves
// it for a client that hides it), the offscreen platform and the others can.
bool PlatformMovesPointer(const QString& platformName);

// Puts the cursor back on a drag's anchor at the end of a mouse step and returns the anchor that
// the next movement is to be measured from.
//
// cursor is where this movement took the cursor; putCursor places the cursor at a screen point.
// After a move step the anchor has followed the cursor, and the cursor is left alone: a quick drag
// may already have taken it further.
//
// Where the pointer can be moved (pointerMovable, from PlatformMovesPointer), it goes back on the
// anchor and the anchor stays what it was. The pointer is not read back: the user's next movement
// may come right after the put-back and take it just where this movement had, which a read-back
// could not tell from a refusal. Where it cannot be moved, it is not asked to be (Qt would warn on
// every step); measured from the old anchor, every later movement would count this one again and
// a turn would speed up as the cursor drifts away, so the next movement is measured from where the
// cursor is.
QPoint PinCursor(QPoint anchor, QPoint cursor, bool pointerMovable,
                 const std::function<void(QPoint)>& putCursor);
