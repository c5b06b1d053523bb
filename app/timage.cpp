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
    if (picture.cacheKey() == picture_.cacheKey())
        return;
    picture_ = picture;
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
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
