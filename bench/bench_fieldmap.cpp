// What the field map costs per scene change, beside the scene update that a drag makes anyway.
//
//   FieldMapTurn/threads:N      the map of the window's field (411 by 304 pixels) and its picture
//                               for a new listener angle, each iteration half a degree on, from a
//                               mapper that keeps what each offset measures; its rows shared among N
//                               threads (0: as many as the processor runs at once, as the window
//                               draws it), each painting its own rows as the window's worker does.
//                               The processor time is the whole process's, all threads together.
//   FieldMapSpeakersMove/threads:N
//                               the same for the speakers a pixel to the side, to and fro: the kept
//                               points serve, and a column of new ones.
//   FieldMapOnce                MakeFieldMap: a mapper of its own for one map (--map).
//   FieldMapPixelByPixel        the map measured with MeasureScene at every pixel, on one thread:
//                               the baseline that the fast bearing and distance replace.
//   FieldMapPicture             the map's picture from its numbers, with the legend.
//   SceneUpdatePerMouseMove     one right-drag step on the listener of the shown window (as in
//   SceneUpdatePerMouseMoveWithMap  bench_sprites), without the map and with it shown (F): the
//                               processor time is the window thread's alone, the maps being made
//                               on threads of their own; maps_shown is the share of the steps whose
//                               map was shown, the others dropped as a newer scene came.
//   SpeakersDragStepWithMap     one left-drag step of the speakers, a pixel to and fro, map shown.
//   TurnDragStepAt60Hz          the same drags at a mouse's pace, a step a frame (60 Hz), without
//   TurnDragStepAt60HzWithMap   the map and with it: the processor time is again the window
//   SpeakersDragStepAt60HzWithMap  thread's own, per step, with what its timers do in a frame (the
//                               meters) and the maps it takes and paints; the real time is the
//                               frame's.
//   MapShownAfterTurnStep       the time from one step of such a drag to its map shown (taken by
//   MapShownAfterSpeakersStep   the window and painted), the window waiting for it in between:
//                               the latency, in real time.

#include "app/fieldmapview.h"
#include "app/gainsreport.h"
#include "app/storedlayout.h"
#include "app/tfrmvortelle.h"
#include "audio/mix/fieldmap.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"

#include "windowbenchmain.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

FieldScene StoredScene(float camRot)
{
    return FieldScene{SpriteCentre(kStoredSpeakers), 0.0f, camRot};
}

void PerPixel(benchmark::State& state)
{
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kClientArea.width() * kClientArea.height(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The map of `scene` and its picture, each row painted by the thread that made it, as the window's
// worker does.
void MapAndPaint(FieldMapper& mapper, const FieldScene& scene, QImage& picture)
{
    uchar* const bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    mapper.Map(scene, [bits, stride](const FieldMap& rows, int row) {
        PaintFieldRow(rows, row, reinterpret_cast<QRgb*>(bits + row * stride));
    });
    benchmark::DoNotOptimize(picture.bits());
}

void FieldMapTurn(benchmark::State& state)
{
    FieldMapper mapper(kClientArea, static_cast<unsigned>(state.range(0)));
    QImage picture(kClientArea, QImage::Format_RGB32);
    float camRot = 0.0f;
    MapAndPaint(mapper, StoredScene(camRot), picture);
    for (auto _ : state) {
        camRot = NormalizeAngle(camRot - 0.5f);
        MapAndPaint(mapper, StoredScene(camRot), picture);
    }
    PerPixel(state);
}

void FieldMapSpeakersMove(benchmark::State& state)
{
    FieldMapper mapper(kClientArea, static_cast<unsigned>(state.range(0)));
    QImage picture(kClientArea, QImage::Format_RGB32);
    FieldScene scene = StoredScene(10.0f);
    MapAndPaint(mapper, scene, picture);
    int step = 1;
    for (auto _ : state) {
        scene.speakers.rx() += step;
        step = -step;
        MapAndPaint(mapper, scene, picture);
    }
    PerPixel(state);
}

void FieldMapOnce(benchmark::State& state)
{
    float camRot = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MakeFieldMap(kClientArea, StoredScene(camRot)).gains.data());
        camRot = NormalizeAngle(camRot - 0.5f);
    }
    PerPixel(state);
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
    PerPixel(state);
}

void FieldMapPictureOfTheField(benchmark::State& state)
{
    const FieldMap map = MakeFieldMap(kClientArea, StoredScene(0.0f));
    for (auto _ : state) {
        const QImage picture = FieldMapPicture(map);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

// How a drag's steps follow each other: as fast as the window takes them, one a frame (60 Hz) as a
// mouse gives them, or each once the map of the last is shown.
enum class Pace { Free, Frame, MapShown };

// A drag on a sprite of a new window, one step per iteration: a right drag on the listener, a
// pixel down (the handler puts the pointer back), or a left drag on the speakers, a pixel to the
// side and back; with the field map shown when `withMap`. With the map, the counters say what
// share of the steps had their map shown (maps_shown: the others were dropped for a newer scene)
// and the mean time from a step to its map taken by the window (latency_ms).
void Drag(benchmark::State& state, const char* sprite, Qt::MouseButton button, bool withMap,
          Pace pace = Pace::Free)
{
    TfrmVortelle form;
    form.show();
    QCoreApplication::processEvents();
    auto* view = form.findChild<FieldMapView*>();
    if (withMap) {
        QTest::keyClick(&form, Qt::Key_F);
        while (!view->ShowsLatest())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // When each scene was handed, newest last, and the maps shown. A scene handed more than once
    // (the speakers to and fro) counts from its last step.
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<FieldScene, Clock::time_point>> handed;
    Clock::time_point stepStart;
    long long shown = 0;
    Clock::duration latency{};
    QObject::connect(view, &FieldMapView::MapShown, [&] {
        const FieldScene scene = *view->ShownScene();
        const auto same = [&scene](const FieldScene& other) {
            return other.speakers == scene.speakers && other.camRot == scene.camRot
                   && other.srcRot == scene.srcRot;
        };
        const auto step =
            std::find_if(handed.rbegin(), handed.rend(), [&](const auto& s) { return same(s.first); });
        if (step != handed.rend())
            latency += Clock::now() - step->second;
        else if (same(view->Scene())) // the step being taken
            latency += Clock::now() - stepStart;
        else
            return; // the drag's start
        ++shown;
    });
    const QWidget* control = form.findChild<QWidget*>(QString::fromLatin1(sprite));
    const QPoint local = control->geometry().center();
    const QPoint anchor = form.mapToGlobal(local);
    QCursor::setPos(anchor);
    QCoreApplication::processEvents();
    QTest::mousePress(form.windowHandle(), button, {}, local);
    int step = 0;
    Clock::time_point next = Clock::now();
    for (auto _ : state) {
        stepStart = Clock::now();
        step = button == Qt::RightButton ? 1 : 1 - step;
        QCursor::setPos(button == Qt::RightButton ? anchor + QPoint(0, 1) : anchor + QPoint(step, 0));
        QCoreApplication::processEvents();
        if (withMap)
            handed.emplace_back(view->Scene(), stepStart);
        if (pace == Pace::MapShown) {
            while (!view->ShowsLatest())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents(); // painted
        } else if (pace == Pace::Frame) {
            // The rest of the frame in the event loop, asleep when it has nothing to do.
            next += std::chrono::microseconds(16667);
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            if (rest.count() > 0) {
                QEventLoop frame;
                QTimer::singleShot(rest, Qt::PreciseTimer, &frame, &QEventLoop::quit);
                frame.exec();
            }
        }
    }
    QTest::mouseRelease(form.windowHandle(), button, {}, local);
    QCoreApplication::processEvents();
    if (withMap) {
        state.counters["maps_shown"] = static_cast<double>(shown) / static_cast<double>(state.iterations());
        state.counters["latency_ms"] = shown == 0 ? 0.0
                                                  : std::chrono::duration<double, std::milli>(latency).count()
                                                        / static_cast<double>(shown);
    }
}
void SceneUpdatePerMouseMove(benchmark::State& state)
{
    Drag(state, "imCam", Qt::RightButton, false);
}

void SceneUpdatePerMouseMoveWithMap(benchmark::State& state)
{
    Drag(state, "imCam", Qt::RightButton, true);
}

void SpeakersDragStepWithMap(benchmark::State& state)
{
    Drag(state, "imSrc", Qt::LeftButton, true);
}

void TurnDragStepAt60Hz(benchmark::State& state)
{
    Drag(state, "imCam", Qt::RightButton, false, Pace::Frame);
}

void TurnDragStepAt60HzWithMap(benchmark::State& state)
{
    Drag(state, "imCam", Qt::RightButton, true, Pace::Frame);
}

void SpeakersDragStepAt60HzWithMap(benchmark::State& state)
{
    Drag(state, "imSrc", Qt::LeftButton, true, Pace::Frame);
}

void MapShownAfterTurnStep(benchmark::State& state)
{
    Drag(state, "imCam", Qt::RightButton, true, Pace::MapShown);
}

void MapShownAfterSpeakersStep(benchmark::State& state)
{
    Drag(state, "imSrc", Qt::LeftButton, true, Pace::MapShown);
}

BENCHMARK(FieldMapTurn)->Arg(0)->Arg(1)->Arg(2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FieldMapSpeakersMove)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FieldMapOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(FieldMapPixelByPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(FieldMapPictureOfTheField)->Name("FieldMapPicture")->Unit(benchmark::kMillisecond);
BENCHMARK(SceneUpdatePerMouseMove)->Unit(benchmark::kMillisecond);
BENCHMARK(SceneUpdatePerMouseMoveWithMap)->Unit(benchmark::kMillisecond);
BENCHMARK(SpeakersDragStepWithMap)->Unit(benchmark::kMillisecond);
BENCHMARK(TurnDragStepAt60Hz)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TurnDragStepAt60HzWithMap)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SpeakersDragStepAt60HzWithMap)->Iterations(180)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MapShownAfterTurnStep)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MapShownAfterSpeakersStep)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
