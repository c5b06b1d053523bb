#include "render/paintsprite.h"

#include "render/rotatebitmap.h"

void PrepareSurface(QImage& surface, QSize size, QColor background)
{
    if (surface.size() != size || surface.format() != QImage::Format_BGR888)
        surface = QImage(size, QImage::Format_BGR888);
    surface.fill(background);
}

void PaintSprite(const QImage& bitmap, QImage& surface, float angle)
{
    QImage source = bitmap; // shares the pixels; a conversion to 24 bits works on its own copy
    RotateBitmap(source, surface, surface.width() / 2, surface.height() / 2, angle);
}
