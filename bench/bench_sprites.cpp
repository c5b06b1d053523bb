// What a scene update costs during a drag, beside Qt's own smooth rotation of the same pictures.
//
//   SceneUpdatePerMouseMove   one right-drag step on the listener, delivered as a real mouse move
//                             to the shown window (offscreen): the turn, the four labels, both
//                             sprites loaded, filled and turned, and Qt's repaint of the window.
//   LoadAndTurnBothSprites    the sprites' share of it: both bitmaps decoded from the resources,
//                             grey pictures, RotateBitmap.
//   TurnBothSprites           RotateBitmap alone on both already decoded pictures, grey fill
//                             included.
//   QtSmoothTurnBothSprites   QPainter with SmoothPixmapTransform turning the same decoded
//                             pictures about the centres of grey pictures of the same sizes.
//
// Each iteration turns by half a degree more, as a drag does.

#include "app/resourcelookup.h"
#include "app/startup.h"
#include "app/tfrmvortelle.h"
#include "render/rotatebitmap.h"
#include "scene/normalizeangle.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

const QColor kGrey(230, 230, 230);

struct SpritePicture {
    QImage source;
    QSize size; // of the control it is drawn into
};

QImage Decoded(const char* name)
{
    QImage image;
    image.loadFromData(LoadResource(name, "Bitmap"), "BMP");
    return image;
}

std::vector<SpritePicture> BothSprites()
{
    return {{Decoded("Listener"), {45, 45}}, {Decoded("Speakers"), {50, 50}}};
}

void SceneUpdatePerMouseMove(benchmark::State& state)
{
    TfrmVortelle form;
    form.show();
    QCoreApplication::processEvents();
    const QPoint local = form.imCam->geometry().center();
    const QPoint anchor = form.mapToGlobal(local);
    QCursor::setPos(anchor);
    QCoreApplication::processEvents();
    QTest::mousePress(form.windowHandle(), Qt::RightButton, {}, local);

    float expected = Load(form.SceneValues().CamRot);
    for (auto _ : state) {
        QCursor::setPos(anchor + QPoint(0, 1)); // one pixel down; the handler puts it back
        QCoreApplication::processEvents();
        expected = NormalizeAngle(expected - 0.5f);
    }
    QTest::mouseRelease(form.windowHandle(), Qt::RightButton, {}, local);
    QCoreApplication::processEvents();
    if (Load(form.SceneValues().CamRot) != expected)
        state.SkipWithError("not every move turned the listener");
}

void LoadAndTurnBothSprites(benchmark::State& state)
{
    const QSize sizes[] = {{45, 45}, {50, 50}};
    const char* names[] = {"Listener", "Speakers"};
    float angle = 0.0f;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            QImage picture(sizes[k], QImage::Format_BGR888);
            picture.fill(kGrey);
            QImage source = Decoded(names[k]);
            RotateBitmap(source, picture, sizes[k].width() / 2, sizes[k].height() / 2, angle);
            benchmark::DoNotOptimize(picture.constBits());
        }
        angle = NormalizeAngle(angle - 0.5f);
    }
}

void TurnBothSprites(benchmark::State& state)
{
    std::vector<SpritePicture> sprites = BothSprites();
    std::vector<QImage> pictures;
    for (const SpritePicture& sprite : sprites)
        pictures.emplace_back(sprite.size, QImage::Format_BGR888);
    float angle = 0.0f;
    for (auto _ : state) {
        for (std::size_t k = 0; k < sprites.size(); ++k) {
            pictures[k].fill(kGrey);
            RotateBitmap(sprites[k].source, pictures[k], sprites[k].size.width() / 2,
                         sprites[k].size.height() / 2, angle);
            benchmark::DoNotOptimize(pictures[k].constBits());
        }
        angle = NormalizeAngle(angle - 0.5f);
    }
}

void QtSmoothTurnBothSprites(benchmark::State& state)
{
    const std::vector<SpritePicture> sprites = BothSprites();
    std::vector<QImage> pictures;
    for (const SpritePicture& sprite : sprites)
        pictures.emplace_back(sprite.size, QImage::Format_RGB32);
    float angle = 0.0f;
    for (auto _ : state) {
        for (std::size_t k = 0; k < sprites.size(); ++k) {
            pictures[k].fill(kGrey);
            QPainter painter(&pictures[k]);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(sprites[k].size.width() / 2.0, sprites[k].size.height() / 2.0);
            painter.rotate(-angle); // counter-clockwise on screen, as the sprites turn
            painter.drawImage(QPointF(-sprites[k].source.width() / 2.0, -sprites[k].source.height() / 2.0),
                              sprites[k].source);
            painter.end();
            benchmark::DoNotOptimize(pictures[k].constBits());
        }
        angle = NormalizeAngle(angle - 0.5f);
    }
}

BENCHMARK(SceneUpdatePerMouseMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadAndTurnBothSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(TurnBothSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtSmoothTurnBothSprites)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareApplication();
    QApplication application(argc, argv);
    InstallStandInFonts();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
