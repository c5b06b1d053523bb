// Moving the sprites with the left mouse button and turning them with the right one.
//
// The handlers keep no drag state: whether a drag goes on is read from the buttons of each move,
// and its reference point is CursorAnchor, the screen position of the last press on a sprite or
// of the last move step.

#include "app/errorreport.h"
#include "app/tfrmvortelle.h"
#include "scene/cursorpin.h"
#include "scene/turnangle.h"

#include <QApplication>
#include <QCursor>

#include <stdexcept>

namespace {

// The application-wide cursor is one state, hidden or not: a press hides it however often it
// comes, and a release or a move without buttons shows each control's own cursor again.
void HideScreenCursor()
{
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::BlankCursor);
    else
        QApplication::setOverrideCursor(Qt::BlankCursor);
}

void RestoreScreenCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

TImage& AsImage(QObject* sender)
{
    auto* image = qobject_cast<TImage*>(sender);
    if (!image)
        throw std::runtime_error("Invalid class typecast");
    return *image;
}

// Moves a sprite by (dx, dy) and keeps it inside the client area, flush with an edge it reaches.
void MoveSprite(TImage& sprite, int dx, int dy, const QSize& clientArea)
{
    int left = sprite.x() + dx;
    int top = sprite.y() + dy;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (clientArea.width() < left + sprite.width())
        left = clientArea.width() - sprite.width();
    if (clientArea.height() < top + sprite.height())
        top = clientArea.height() - sprite.height();
    sprite.move(left, top);
}

} // namespace

void TfrmVortelle::ShapeMouseDown(QObject* Sender, Qt::MouseButton, Qt::MouseButtons, int X, int Y)
{
    ReportErrors(this, [&] {
        HideScreenCursor();
        // The anchor is where the button went down, in screen coordinates. The cursor may have
        // moved on by the time the press gets here; the first move then counts that movement
        // too, and a turn puts the cursor back on the point of the press.
        CursorAnchor = AsImage(Sender).mapToGlobal(QPoint(X, Y));
    });
}

void TfrmVortelle::ShapeMouseUp(QObject*, Qt::MouseButton, Qt::MouseButtons, int, int)
{
    RestoreScreenCursor();
}

void TfrmVortelle::ShapeMouseMove(QObject* Sender, Qt::MouseButtons Shift, int, int)
{
    ReportErrors(this, [&] {
        const bool moving = Shift.testFlag(Qt::LeftButton);
        const bool turning = Shift.testFlag(Qt::RightButton);
        if (!moving && !turning) {
            RestoreScreenCursor();
            return;
        }

        const QPoint cursor = QCursor::pos();
        const int dx = cursor.x() - CursorAnchor.x();
        const int dy = cursor.y() - CursorAnchor.y();
        if (dx == 0 && dy == 0)
            return; // nothing moved, as after the cursor was put back on the anchor

        if (moving) {
            MoveSprite(AsImage(Sender), dx, dy, size());
            CursorAnchor = cursor;
        }
        if (turning && dy != 0) {
            std::atomic<float>& angle = Sender == imCam ? CamRot : SrcRot;
            Store(angle, TurnedAngle(Load(angle), dy));
        }

        // Back on the anchor after a turn; a move step leaves the cursor where it is. Where the
        // window system cannot move the pointer, the next movement is measured from where it
        // stayed.
        CursorAnchor = PinCursor(
            CursorAnchor, cursor, [](QPoint at) { QCursor::setPos(at); },
            [] { return QCursor::pos(); });

        UpdateScene();
    });
}
