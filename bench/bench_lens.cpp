// What the lens (G) costs during a drag, beside the drag without it, in the same run.
//
//   SceneUpdatePerMouseMove          one right-drag step on the listener, delivered as a real mouse
//                                    move to the shown window (offscreen): the turn, the labels, the
//                                    listener's picture for the new angle, Qt's repaint.
//   SceneUpdatePerMouseMoveWithLens  the same with the lens open, refreshed after every step: its
//                                    figures worked out (DescribeMix), its labels and plots set and
//                                    repainted. The lens refreshes once a frame of the screen at
//                                    most, however many steps the frame holds, so this is its
//                                    dearest case: a refresh for every step.
//
// The drag goes round and round; after the first turn every angle's picture is kept.

#include "app/lenswindow.h"
#include "app/tfrmvortelle.h"
#include "scene/formatvalue.h"
#include "scene/normalizeangle.h"

#include "windowbenchmain.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

void TurnTheListener(benchmark::State& state, bool withLens)
{
    TfrmVortelle form;
    form.show();
    QCoreApplication::processEvents();
    LensWindow* lens = nullptr;
    if (withLens) {
        QTest::keyClick(&form, Qt::Key_G);
        lens = form.findChild<LensWindow*>();
        if (!lens || !lens->isVisible()) {
            state.SkipWithError("G opened no lens");
            return;
        }
        QCoreApplication::processEvents();
    }
    const QWidget* listener = form.findChild<QWidget*>(QStringLiteral("imCam"));
    const QLabel* listenerAngle = form.findChild<QLabel*>(QStringLiteral("lbCamRot"));
    const QPoint local = listener->geometry().center();
    const QPoint anchor = form.mapToGlobal(local);
    QCursor::setPos(anchor);
    QCoreApplication::processEvents();
    QTest::mousePress(form.windowHandle(), Qt::RightButton, {}, local);

    float expected = 0.0f;
    for (auto _ : state) {
        QCursor::setPos(anchor + QPoint(0, 1)); // one pixel down; the handler puts it back
        QCoreApplication::processEvents();
        if (lens) {
            lens->Follow();
            QCoreApplication::processEvents(); // its repaint
        }
        expected = NormalizeAngle(expected - 0.5f);
    }
    QTest::mouseRelease(form.windowHandle(), Qt::RightButton, {}, local);
    QCoreApplication::processEvents();
    if (listenerAngle->text() != FormatValue(expected))
        state.SkipWithError("not every move turned the listener");
    if (lens) {
        const QLabel* angle = lens->findChild<QLabel*>(QStringLiteral("orientationDifference"));
        const float difference = expected > 180.0f ? 360.0f - expected : expected;
        if (!angle || angle->text() != FormatValue(difference) + QStringLiteral("°"))
            state.SkipWithError("the lens did not follow the listener");
    }
}

void SceneUpdatePerMouseMove(benchmark::State& state)
{
    TurnTheListener(state, false);
}

void SceneUpdatePerMouseMoveWithLens(benchmark::State& state)
{
    TurnTheListener(state, true);
}

BENCHMARK(SceneUpdatePerMouseMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(SceneUpdatePerMouseMoveWithLens)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
