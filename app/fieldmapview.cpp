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
    map_ = &mapper_->Map(scene_);
    picture_ = FieldMapPicture(*map_);
    drawnFor_ = scene_;
    update();
}

void FieldMapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}
