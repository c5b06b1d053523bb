#include "app/fieldmapview.h"

#include "app/gainsreport.h"

#include <QPainter>

namespace {

bool SameScene(const FieldScene& a, const FieldScene& b)
{
    return a.speakers == b.speakers && a.srcRot == b.srcRot && a.camRot == b.camRot;
}

} // namespace

FieldMapView::FieldMapView(QWidget* parent)
    : QWidget(parent)
{
    setGeometry(parent->rect());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void FieldMapView::SetScene(const FieldScene& scene)
{
    scene_ = scene;
    if (isVisible())
        Draw();
}

void FieldMapView::showEvent(QShowEvent*)
{
    Draw();
}

void FieldMapView::Draw()
{
    if (drawnFor_ && SameScene(*drawnFor_, scene_))
        return;
    if (!mapper_)
        mapper_ = std::make_unique<FieldMapper>(size());
    // Each row painted by the thread that made it, into a picture of this view's own: its rows'
    // addresses taken before the threads start.
    if (picture_.size() != size())
        picture_ = QImage(size(), QImage::Format_RGB32);
    uchar* const bits = picture_.bits();
    const qsizetype stride = picture_.bytesPerLine();
    map_ = &mapper_->Map(scene_, [bits, stride](const FieldMap& map, int row) {
        PaintFieldRow(map, row, reinterpret_cast<QRgb*>(bits + row * stride));
    });
    PaintFieldMapLegend(picture_);
    drawnFor_ = scene_;
    update();
}

void FieldMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}
