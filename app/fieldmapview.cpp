#include "app/fieldmapview.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>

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

// The watch of the worker's descriptor goes before the worker closes it.
FieldMapView::~FieldMapView()
{
    doneWatch_.reset();
    worker_.reset();
}

void FieldMapView::SetScene(const FieldScene& scene)
{
    scene_ = scene;
    if (isVisible())
        Ask();
}

std::optional<FieldScene> FieldMapView::ShownScene() const
{
    if (!shown_)
        return std::nullopt;
    return shown_->scene;
}

bool FieldMapView::ShowsLatest() const
{
    return shown_ && SameScene(shown_->scene, scene_);
}

void FieldMapView::showEvent(QShowEvent*)
{
    Ask();
}

void FieldMapView::Ask()
{
    if (askedFor_ && SameScene(*askedFor_, scene_))
        return;
    if (!worker_) {
        worker_ = std::make_unique<FieldMapWorker>(size());
        // A map done is taken on the window thread, when its event loop sees the worker's signal.
        doneWatch_ = std::make_unique<QSocketNotifier>(worker_->DoneDescriptor(), QSocketNotifier::Read);
        connect(doneWatch_.get(), &QSocketNotifier::activated, this, &FieldMapView::TakeMap);
    }
    worker_->Request(scene_);
    askedFor_ = scene_;
}

void FieldMapView::TakeMap()
{
    std::shared_ptr<const FieldMapWorker::Result> done = worker_->TakeNewest();
    // The worker makes the maps in the order asked: a map older than one shown never comes, and
    // the check keeps it so.
    if (!done || (shown_ && done->number <= shown_->number))
        return;
    shown_ = std::move(done);
    update();
    emit MapShown();
}

void FieldMapView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (shown_) {
        // Each part of what is to be painted on its own, clipped to it: the picture is then copied
        // line by line on this thread. Drawn once under the parts' whole shape, as a sprite that
        // moves leaves it, Qt would fill the lines through a thread pool of its own.
        for (const QRect& part : event->region()) {
            painter.setClipRect(part);
            painter.drawImage(part, shown_->picture, part);
        }
    } else {
        painter.fillRect(rect(), palette().window());
    }
}
