// The sprites in the window: drawn from their bitmap resources on the background grey, turned by
// their orientations.

#include "app/tfrmvortelle.h"
#include "render/rotatebitmap.h"
#include "resources/resourcelookup.h"
#include "support/formcontrols.h"
#include "support/messageboxes.h"
#include "support/qtprinters.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

// Resource registration works on names outside any namespace.
static void RemoveSpriteBitmaps()
{
    Q_CLEANUP_RESOURCE(bitmaps);
}

static void RestoreSpriteBitmaps()
{
    Q_INIT_RESOURCE(bitmaps);
}

namespace {

const QRgb kGrey = qRgb(230, 230, 230);

struct Sprite {
    const char* what;
    const char* control; // its object name
    const char* resource;
    QRect written; // what the picture covers at angle 0
};

const Sprite kSprites[] = {
    {"listener", "imCam", "Listener", QRect(QPoint(5, 5), QPoint(36, 36))},
    {"speakers", "imSrc", "Speakers", QRect(QPoint(0, 16), QPoint(47, 31))},
};

// The resource turned by `angle` about the centre of a grey picture the size of the control.
QImage Expected(const Sprite& sprite, const TImage& control, long double angle)
{
    QImage source;
    source.loadFromData(LoadResource(sprite.resource, "Bitmap"), "BMP");
    QImage expected(control.size(), QImage::Format_BGR888);
    expected.fill(QColor::fromRgb(kGrey));
    RotateBitmap(source, expected, control.width() / 2, control.height() / 2, angle);
    return expected;
}

// A right-button drag on a sprite: the pointer goes down by `pixels` (up when negative) in steps
// that stay inside the window. Each step turns the sprite by half a degree per pixel, downwards
// lowering the angle, and repaints both sprites.
void Turn(TfrmVortelle& form, TImage* sprite, int pixels)
{
    const QPoint local = sprite->geometry().center();
    const QPoint anchor = form.mapToGlobal(local);
    QCursor::setPos(anchor);
    QCoreApplication::processEvents();
    QTest::mousePress(form.windowHandle(), Qt::RightButton, {}, local);
    while (pixels != 0) {
        const int step = std::clamp(pixels, -20, 20);
        QCursor::setPos(anchor + QPoint(0, step)); // the handler puts the pointer back
        QCoreApplication::processEvents();
        pixels -= step;
    }
    QTest::mouseRelease(form.windowHandle(), Qt::RightButton, {}, local);
    QCoreApplication::processEvents();
}

// The sum of absolute channel differences between two pictures of the same size, the second
// read through an index map (grey where the map leads outside it).
std::int64_t Difference(const QImage& picture, const QImage& reference,
                        const std::function<QPoint(int, int)>& map)
{
    std::int64_t sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QPoint at = map(x, y);
            const QRgb a = picture.pixel(x, y);
            const QRgb b = reference.rect().contains(at) ? reference.pixel(at) : kGrey;
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                   + std::abs(qBlue(a) - qBlue(b));
        }
    }
    return sum;
}

class SpritesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.show();
        QCoreApplication::processEvents();
    }

    TfrmVortelle form;
};

TEST_F(SpritesTest, UprightAtStartOnGrey)
{
    const QImage window = form.grab().toImage();
    for (const Sprite& sprite : kSprites) {
        SCOPED_TRACE(sprite.what);
        const TImage& control = *Image(form, sprite.control);
        const QImage& picture = control.Picture();
        ASSERT_EQ(picture.size(), control.size());
        EXPECT_EQ(picture, Expected(sprite, control, 0.0L));
        int figure = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                if (!sprite.written.contains(x, y)) {
                    ASSERT_EQ(pixel, kGrey) << "at " << x << ", " << y;
                }
                figure += pixel != kGrey;
                // Shown unscaled from the control's top-left corner.
                ASSERT_EQ(window.pixel(control.pos() + QPoint(x, y)), pixel);
            }
        }
        EXPECT_GT(figure, sprite.written.width() * sprite.written.height() / 4);
    }
}

// A positive angle turns a sprite counter-clockwise: the picture matches the upright one turned
// by the same quarter turns far better than by any other.
TEST_F(SpritesTest, QuarterTurnsAreCounterClockwise)
{
    for (const Sprite& sprite : kSprites) {
        SCOPED_TRACE(sprite.what);
        TImage* control = Image(form, sprite.control);
        const QImage upright = control->Picture().copy();
        // Where the upright picture has the pixel that (x, y) shows after 0, 1, 2 and 3 quarter
        // turns. The sample points turn about (c - 1, c - 1), c being the control's centre.
        const int c2 = control->width() / 2 * 2 - 2;
        const std::function<QPoint(int, int)> quarterTurns[] = {
            [](int x, int y) { return QPoint(x, y); },
            [c2](int x, int y) { return QPoint(c2 - y, x); },
            [c2](int x, int y) { return QPoint(c2 - x, c2 - y); },
            [c2](int x, int y) { return QPoint(y, c2 - x); },
        };
        for (int turns = 1; turns <= 3; ++turns) {
            SCOPED_TRACE(turns * 90);
            Turn(form, control, -180); // up by 180 pixels: +90 degrees
            const QImage& picture = control->Picture();
            ASSERT_EQ(picture, Expected(sprite, *control, 90.0L * turns));
            const std::int64_t right = Difference(picture, upright, quarterTurns[turns]);
            for (int other = 0; other < 4; ++other) {
                if (other != turns) {
                    EXPECT_LT(3 * right, Difference(picture, upright, quarterTurns[other])) << other;
                }
            }
        }
    }
}

// Every repaint starts from grey: turning away and repainting at the same angle leaves nothing of
// the earlier pictures.
TEST_F(SpritesTest, RepaintsFromGrey)
{
    Turn(form, Listener(form), -61); // 30.5 degrees
    Turn(form, Speakers(form), 37);  // 341.5 degrees
    const QImage listener = Listener(form)->Picture().copy();
    const QImage speakers = Speakers(form)->Picture().copy();
    EXPECT_EQ(listener, Expected(kSprites[0], *Listener(form), 30.5L));
    EXPECT_EQ(speakers, Expected(kSprites[1], *Speakers(form), 341.5L));

    Turn(form, Speakers(form), -10); // repaints the listener at the same angle
    EXPECT_EQ(Listener(form)->Picture(), listener);
}

// Without its bitmap the listener's repaint fails with the resource's name, leaves its picture
// all grey, and the speakers are not repainted.
TEST_F(SpritesTest, MissingBitmapLeavesGreyAndReportsIt)
{
    const QImage speakers = Speakers(form)->Picture().copy();
    MessageBoxes boxes;
    RemoveSpriteBitmaps();
    Turn(form, Listener(form), -2);
    RestoreSpriteBitmaps();

    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Resource Listener not found.");
    QImage grey(Listener(form)->size(), QImage::Format_BGR888);
    grey.fill(QColor::fromRgb(kGrey));
    EXPECT_EQ(Listener(form)->Picture(), grey);
    EXPECT_EQ(Speakers(form)->Picture(), speakers);
}

} // namespace
