/*
 * Passes mouse events on as signals that carry the control itself and whole-pixel positions, and
 * paints the stored picture with an optional dotted frame over it. The setters ask for a repaint
 * only when something changed.
 */
#include "app/timage.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true); // plain background grey until something is drawn
}

void TImage::ShowPicture(const QImage& picture)
{
    // Compares the identity of the image data, not its pixels, so the check costs the same at any
    // size.
    if (picture.cacheKey() == picture_.cacheKey())
        return;
    picture_ = picture;
    update();
}

void TImage::SetMarked(bool marked)
{
    if (marked == marked_)
        return;
    marked_ = marked;
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!picture_.isNull())
        painter.drawImage(QPoint(0, 0), picture_);
    if (marked_) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // A one-pixel pen draws one pixel past the rectangle's width and height, so without this
        // the right and bottom edges would be clipped.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    // Stored before the signal goes out, so a handler can already ask for PressedOnScreen().
    pressedOnScreen_ = event->globalPosition().toPoint();
    const QPoint at = event->position().toPoint();
    emit MouseDown(this, event->button(), event->buttons(), at.x(), at.y());
}

// A quick second press is a press like any other for the sprites.
void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit MouseMove(this, event->buttons(), at.x(), at.y());
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    emit MouseUp(this, event->button(), event->buttons(), at.x(), at.y());
}
