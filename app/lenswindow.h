#pragma once

#include "audio/mix/mixgains.h"
#include "audio/mix/mixswitch.h"
#include "render/curveplot.h"
#include "scene/scene.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

// One stage's curve with the scene's point on it, as a widget: a screen reader reads what it shows
// from its accessible description.
class LensPlot : public QWidget {
    Q_OBJECT

public:
    LensPlot(const QString& name, CurvePlot plot, QWidget* parent);

    // Where the input now stands on each curve (a NaN y for nowhere), and what a screen reader is
    // told of it.
    void SetPoints(const std::vector<QPointF>& points, const QString& description);
    const CurvePlot& Plot() const { return plot_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CurvePlot plot_;
    QImage curves_; // all but the points, painted once for the widget's size
};

// The lens: a window beside the main one that shows what the exact mix makes of the scene, live.
// The three stages in their order with their formulas, the scene's numbers put in, and each
// stage's curve over its input's whole range; then the four gains with the balance and the level.
// Every figure comes from the mix's own functions (DescribeMix, MakeMixStages, MakeBlockMix).
//
// It follows the scene at the screen's pace while shown: a timer of the window thread reads the
// scene's four values (only them, as atomics) and refreshes what changed, once a frame however
// often the scene changes. G and Escape close it, as does its close button.
class LensWindow : public QWidget {
    Q_OBJECT

public:
    // `scene` is read through its atomics only; `heard` says which mix or pan law is heard: the
    // figures are the exact mix's, and a note names what is heard in its place. `beside`: the main window,
    // which it opens next to and belongs to.
    LensWindow(const Scene& scene, std::function<MixChoice()> heard, QWidget* beside);

    // Shows the lens next to the main window, refreshed for the scene as it is now.
    void Open();

    // What each tick of its timer does: reads the scene, and shows it where it or the mix heard
    // changed since the last look.
    void Follow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowFigures(const SceneMixFigures& figures, const MixChoice& heard);

    const Scene& scene_;
    std::function<MixChoice()> heard_;
    QTimer timer_;
    bool shown_ = false; // whether the labels show lastScene_ and lastHeard_
    SceneValues lastScene_;
    MixChoice lastHeard_;

    QLabel* mixNote_;
    // Orientation.
    QLabel* orientationInput_;
    QLabel* orientationDifference_;
    QLabel* passFormula_;
    QLabel* pass_;
    QLabel* orientationMix_;
    LensPlot* orientationPlot_;
    // Distance and level.
    QLabel* flooredFormula_;
    QLabel* flooredDistance_;
    QLabel* widthFormula_;
    QLabel* width_;
    QLabel* distanceMix_;
    QLabel* levelFormula_;
    QLabel* levelDivisor_;
    LensPlot* distancePlot_;
    // Bearing.
    QLabel* bearingInput_;
    QLabel* relativeAngle_;
    QLabel* bearingFormula_;
    QLabel* bearingT_;
    QLabel* panFormula_;
    QLabel* panAmount_;
    QLabel* bearingMix_;
    LensPlot* bearingPlot_;
    // Gains.
    QLabel* leftFromLeft_;
    QLabel* leftFromRight_;
    QLabel* rightFromLeft_;
    QLabel* rightFromRight_;
    QLabel* balanceDb_;
    QLabel* levelDb_;
};

// Where a window of `lens` size goes beside the frame `main` on a screen's `area`: to its right
// where it fits there, else to its left, else on the side with more room, pushed inside the area;
// its top at the main window's top, moved up or down into the area.
QPoint LensPlace(const QRect& main, const QSize& lens, const QRect& area);
