// What a scene update costs during a drag, beside Qt's own smooth rotation of the same pictures.
//
//   SceneUpdatePerMouseMove   one right-drag step on the listener, delivered as a real mouse move
//                             to the shown window (offscreen): the turn, the four labels, the
//                             listener's picture for the new angle, and Qt's repaint of the window.
//                             The drag goes round and round: after the first whole turn every angle's
//                             picture is kept.
//   SceneUpdatePerMouseMoveFirstTurn
//                             the same for the first whole turn of a new window, 720 steps, where
//                             every angle is turned for the first time.
//   LoadAndTurnBothSprites    what each repaint did before the window kept the bitmaps and the
//                             pictures: both bitmaps decoded from the resources, grey pictures,
//                             RotateBitmap.
//   TurnBothSprites           RotateBitmap alone on both already decoded pictures, grey fill
//                             included: a new angle's cost.
//   QtSmoothTurnBothSprites   QPainter with SmoothPixmapTransform turning the same decoded
//                             pictures about the centres of grey pictures of the same sizes.
//
// Each iteration turns by half a degree more, as a drag does.

#include "app/storedlayout.h"
#include "app/tfrmvortelle.h"
#include "render/rotatebitmap.h"
#include "resources/resourcelookup.h"
#include "scene/formatvalue.h"
#include "scene/normalizeangle.h"

#include "windowbenchmain.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

struct SpritePicture {
    const char* name; // of its bitmap resource
    QSize size;       // of the control it is drawn into
    QImage source;
};

QImage Decoded(const char* name)
{
    QImage image;
    image.loadFromData(LoadResource(name, "Bitmap"), "BMP");
    return image;
}

// The two sprites as the stored layout has them; false, with the benchmark skipped, when a bitmap
// does not decode.
bool LoadBothSprites(benchmark::State& state, std::vector<SpritePicture>& sprites)
{
    sprites = {{"Listener", kStoredListener.size(), {}}, {"Speakers", kStoredSpeakers.size(), {}}};
    for (SpritePicture& sprite : sprites) {
        sprite.source = Decoded(sprite.name);
        if (sprite.source.isNull()) {
            state.SkipWithError("a sprite bitmap does not decode");
            return false;
        }
    }
    return true;
}

// Right-drag steps of one pixel down on the listener of a new window, one per iteration.
void TurnTheListener(benchmark::State& state)
{
    TfrmVortelle form;
    form.show();
    QCoreApplication::processEvents();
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
        expected = NormalizeAngle(expected - 0.5f);
    }
    QTest::mouseRelease(form.windowHandle(), Qt::RightButton, {}, local);
    QCoreApplication::processEvents();
    if (listenerAngle->text() != FormatValue(expected))
        state.SkipWithError("not every move turned the listener");
}

// Turns both sprites at a new angle on every pass, drawing each into its control-sized picture
// filled with the background grey, the way `turn` draws.
template <typename Turn> void TurnBothSpritesWith(benchmark::State& state, QImage::Format format, Turn turn)
{
    std::vector<SpritePicture> sprites;
    if (!LoadBothSprites(state, sprites))
        return;
    std::vector<QImage> pictures;
    for (const SpritePicture& sprite : sprites)
        pictures.emplace_back(sprite.size, format);
    float angle = 0.0f;
    for (auto _ : state) {
        for (std::size_t k = 0; k < sprites.size(); ++k) {
            pictures[k].fill(kBackgroundGrey);
            turn(sprites[k], pictures[k], angle);
            benchmark::DoNotOptimize(pictures[k].constBits());
        }
        angle = NormalizeAngle(angle - 0.5f);
    }
}

// As the window repaints: the bitmap loaded anew on every call.
void LoadAndTurnBothSprites(benchmark::State& state)
{
    TurnBothSpritesWith(
        state, QImage::Format_BGR888, [](SpritePicture& sprite, QImage& picture, float angle) {
            QImage source = Decoded(sprite.name);
            RotateBitmap(source, picture, sprite.size.width() / 2, sprite.size.height() / 2, angle);
        });
}

void TurnBothSprites(benchmark::State& state)
{
    TurnBothSpritesWith(
        state, QImage::Format_BGR888, [](SpritePicture& sprite, QImage& picture, float angle) {
            // The first call converts the decoded bitmap to the pixel format in place, once.
            RotateBitmap(sprite.source, picture, sprite.size.width() / 2, sprite.size.height() / 2, angle);
        });
}

void QtSmoothTurnBothSprites(benchmark::State& state)
{
    TurnBothSpritesWith(state, QImage::Format_RGB32, [](SpritePicture& sprite, QImage& picture, float angle) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(sprite.size.width() / 2.0, sprite.size.height() / 2.0);
        painter.rotate(-angle); // counter-clockwise on screen, as the sprites turn
        painter.drawImage(QPointF(-sprite.source.width() / 2.0, -sprite.source.height() / 2.0),
                          sprite.source);
    });
}

void SceneUpdatePerMouseMove(benchmark::State& state)
{
    TurnTheListener(state);
}

void SceneUpdatePerMouseMoveFirstTurn(benchmark::State& state)
{
    TurnTheListener(state);
}

BENCHMARK(SceneUpdatePerMouseMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(SceneUpdatePerMouseMoveFirstTurn)->Unit(benchmark::kMicrosecond)->Iterations(720)->Repetitions(5);
BENCHMARK(LoadAndTurnBothSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(TurnBothSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(QtSmoothTurnBothSprites)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv);
}
