#pragma once

#include "audio/mix/fieldmap.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

// The field map laid over the field, behind the sprites and the labels: for every pixel, the
// balance (hue) and level (brightness) that the listener would hear with its centre there, with a
// legend (app/gainsreport.h paints it). Hidden until shown; while shown, the window hands it each
// scene, and it is drawn anew when the speakers' place or either angle changed (the listener's
// place changes nothing in it). It is worked out on the window thread and its helpers, reading
// nothing that the audio thread uses.
class FieldMapView : public QWidget {
    Q_OBJECT

public:
    // Covers the parent's whole client area; hidden.
    explicit FieldMapView(QWidget* parent);

    // The scene the map is drawn for when shown; drawn now when shown already.
    void SetScene(const FieldScene& scene);

    // What is shown: the map of the last scene drawn (none before the first), and its picture.
    const FieldMap* Map() const { return map_; }
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Draw();

    FieldScene scene_;
    std::optional<FieldScene> drawnFor_;
    std::unique_ptr<FieldMapper> mapper_; // made when the map is first shown
    const FieldMap* map_ = nullptr;
    QImage picture_;
};
