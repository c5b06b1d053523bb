#pragma once

#include "audio/mix/levelmeter.h"
#include "render/meterdisplay.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

// The level meters of what the user hears, on the field: left and right, peak and RMS with a held
// peak (render/meterpainter.h). While shown, they read the output stage's meter
// (audio/mix/outputstage.h) at the screen's pace. Below the bars a line says how the sound is set
// when it is not as it starts: the volume, muted, paused.
class LevelMeters : public QWidget {
    Q_OBJECT

public:
    explicit LevelMeters(QWidget* parent);

    // What the line below the bars says; empty for the sound as it starts.
    void SetState(const QString& state);
    const QString& State() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Read();

    QTimer timer_;
    QElapsedTimer sinceLastRead_;
    MeterDisplay left_;
    MeterDisplay right_;
    QImage bars_;
    bool barsPainted_ = false;
    QString state_;
};
