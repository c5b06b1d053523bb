#pragma once

#include "app/fieldmapworker.h"

#include <QImage>
#include <QSocketNotifier>
#include <QWidget>

#include <memory>
#include <optional>

// The field map laid over the field, behind the sprites and the labels: for every pixel, the
// balance (hue) and level (brightness) that the listener would hear with its centre there, with a
// legend (app/gainsreport.h paints it). Hidden until shown; while shown, the window hands it each
// scene, and a map is asked for when the speakers' place or either angle changed (the listener's
// place changes nothing in it).
//
// The maps are worked out off the window thread (FieldMapWorker), reading nothing that the audio
// thread uses: handing a scene costs the window thread next to nothing, and it never waits for a
// map. The view shows the newest map done, which may be of a scene a few steps behind while a drag
// outruns the maps, and never one older than a map it has shown; until the first is done it shows
// the window's background.
class FieldMapView : public QWidget {
    Q_OBJECT

public:
    // Covers the parent's whole client area; hidden.
    explicit FieldMapView(QWidget* parent);
    ~FieldMapView() override;

    // The scene the map is drawn for when shown; asked for now when shown already.
    void SetScene(const FieldScene& scene);
    const FieldScene& Scene() const { return scene_; }

    // What is shown: the map of the scene ShownScene, none before the first, and its picture.
    const FieldMap* Map() const { return shown_ ? &shown_->map : nullptr; }
    const QImage& Picture() const { return shown_ ? shown_->picture : noPicture_; }
    std::optional<FieldScene> ShownScene() const;

    // Whether the map shown is that of the last scene handed.
    bool ShowsLatest() const;

signals:
    // A newer map is shown (it is painted with the next paint).
    void MapShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Ask();
    void TakeMap();

    FieldScene scene_;
    std::optional<FieldScene> askedFor_;
    std::shared_ptr<const FieldMapWorker::Result> shown_;
    QImage noPicture_;
    std::unique_ptr<FieldMapWorker> worker_; // made when the map is first shown
    std::unique_ptr<QSocketNotifier> doneWatch_;
};
