// What the field map costs per scene change, beside the scene update that a drag makes anyway.
//
//   FieldMap/threads:N          the whole map of the window's field (411 by 304 pixels) for a new
//                               listener angle, its rows shared among N threads (0: as many as the
//                               processor runs at once, as the window draws it).
//   FieldMapPixelByPixel        the same map measured with MeasureScene at every pixel: the
//                               baseline that the fast bearing and distance replace.
//   FieldMapPicture             the map's picture from its numbers, with the legend.
//   SceneUpdatePerMouseMove     one right-drag step on the listener of the shown window, as in
//   SceneUpdatePerMouseMoveWithMap  bench_sprites, without the map and with it shown (F): every
//                               step turns the listener, and the map is drawn anew.

#include "app/gainsreport.h"
#include "app/startup.h"
#include "app/storedlayout.h"
#include "app/tfrmvortelle.h"
#include "audio/mix/fieldmap.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"

#include <QApplication>
#include <QCursor>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

FieldScene StoredScene(float camRot)
{
    return FieldScene{SpriteCentre(kStoredSpeakers), 0.0f, camRot};
}

void FieldMapOfTheField(benchmark::State& state)
{
    float camRot = 0.0f;
    for (auto _ : state) {
        const FieldMap map =
            MakeFieldMap(kClientArea, StoredScene(camRot), static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(map.points.data());
        camRot = NormalizeAngle(camRot - 0.5f);
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kClientArea.width() * kClientArea.height(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FieldMapPixelByPixel(benchmark::State& state)
{
    float camRot = 0.0f;
    std::vector<FieldPoint> points(static_cast<std::size_t>(kClientArea.width() * kClientArea.height()));
    for (auto _ : state) {
        const FieldScene scene = StoredScene(camRot);
        std::size_t i = 0;
        for (int y = 0; y < kClientArea.height(); ++y) {
            for (int x = 0; x < kClientArea.width(); ++x) {
                const SceneMixFigures figures = DescribeMix(SceneWithListenerAt(scene, QPoint(x, y)));
                points[i++] = {figures.balanceDb, figures.levelDb};
            }
        }
        benchmark::DoNotOptimize(points.data());
        camRot = NormalizeAngle(camRot - 0.5f);
    }
}

void FieldMapPictureOfTheField(benchmark::State& state)
{
    const FieldMap map = MakeFieldMap(kClientArea, StoredScene(0.0f));
    for (auto _ : state) {
        const QImage picture = FieldMapPicture(map);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

// Right-drag steps of one pixel down on the listener of a new window, one per iteration; with the
// field map shown when `withMap`.
void TurnTheListener(benchmark::State& state, bool withMap)
{
    TfrmVortelle form;
    form.show();
    QCoreApplication::processEvents();
    if (withMap)
        QTest::keyClick(&form, Qt::Key_F);
    const QWidget* listener = form.findChild<QWidget*>(QStringLiteral("imCam"));
    const QPoint local = listener->geometry().center();
    const QPoint anchor = form.mapToGlobal(local);
    QCursor::setPos(anchor);
    QCoreApplication::processEvents();
    QTest::mousePress(form.windowHandle(), Qt::RightButton, {}, local);
    for (auto _ : state) {
        QCursor::setPos(anchor + QPoint(0, 1)); // one pixel down; the handler puts it back
        QCoreApplication::processEvents();
    }
    QTest::mouseRelease(form.windowHandle(), Qt::RightButton, {}, local);
    QCoreApplication::processEvents();
}

void SceneUpdatePerMouseMove(benchmark::State& state)
{
    TurnTheListener(state, false);
}

void SceneUpdatePerMouseMoveWithMap(benchmark::State& state)
{
    TurnTheListener(state, true);
}

BENCHMARK(FieldMapOfTheField)
    ->Name("FieldMap/threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FieldMapPixelByPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(FieldMapPictureOfTheField)->Name("FieldMapPicture")->Unit(benchmark::kMillisecond);
BENCHMARK(SceneUpdatePerMouseMove)->Unit(benchmark::kMillisecond);
BENCHMARK(SceneUpdatePerMouseMoveWithMap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareApplication(false);
    QApplication application(argc, argv);
    InstallStandInFonts();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
