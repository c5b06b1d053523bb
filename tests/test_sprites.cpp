// The sprites in the window: drawn from their bitmap resources on the background grey, turned by
// their orientations, every picture exactly as RotateBitmap defines it.

#include "app/tfrmvortelle.h"
#include "resources/resourcelookup.h"
#include "support/formcontrols.h"
#include "support/messageboxes.h"
#include "support/qtprinters.h"
#include "support/rotatebitmapreference.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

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

// The resource turned by `angle` about the centre of a grey picture the size of the control, by the
// plain per-pixel evaluation of RotateBitmap.
QImage Expected(const Sprite& sprite, const TImage& control, long double angle)
{
    QImage source;
    source.loadFromData(LoadResource(sprite.resource, "Bitmap"), "BMP");
    QImage expected(control.size(), QImage::Format_BGR888);
    expected.fill(QColor::fromRgb(kGrey));
    ReferenceRotateBitmap(source, expected, control.width() / 2, control.height() / 2, angle);
    return expected;
}

// What a control shows, in RotateBitmap's pixel format: the same bytes, whatever format the control
// keeps its picture in.
QImage Shown(const TImage& control)
{
    return control.Picture().convertToFormat(QImage::Format_BGR888);
}

// A right-button drag on a sprite, held from construction to destruction. Each step moves the
// pointer down by `pixels` (up when negative); it turns the sprite by half a degree per pixel,
// downwards lowering the angle, and repaints the sprites.
class TurnDrag {
public:
    TurnDrag(TfrmVortelle& form, TImage* sprite)
        : form_(form)
        , local_(sprite->geometry().center())
        , anchor_(form.mapToGlobal(local_))
    {
        QCursor::setPos(anchor_);
        QCoreApplication::processEvents();
        QTest::mousePress(form_.windowHandle(), Qt::RightButton, {}, local_);
    }

    ~TurnDrag()
    {
        QTest::mouseRelease(form_.windowHandle(), Qt::RightButton, {}, local_);
        QCoreApplication::processEvents();
    }

    TurnDrag(const TurnDrag&) = delete;
    TurnDrag& operator=(const TurnDrag&) = delete;

    void Step(int pixels)
    {
        QCursor::setPos(anchor_ + QPoint(0, pixels)); // the handler puts the pointer back
        QCoreApplication::processEvents();
    }

private:
    TfrmVortelle& form_;
    QPoint local_;
    QPoint anchor_;
};

// A drag by `pixels` in steps that stay inside the window.
void Turn(TfrmVortelle& form, TImage* sprite, int pixels)
{
    TurnDrag drag(form, sprite);
    while (pixels != 0) {
        const int step = std::clamp(pixels, -20, 20);
        drag.Step(step);
        pixels -= step;
    }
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
            sum +=
                std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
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
        const QImage picture = Shown(control);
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

// A drag turns in half-degree steps: at each of the 720 angles of a whole turn, and again on a
// second turn, when the pictures are the ones kept from the first, each sprite shows what
// RotateBitmap makes of its bitmap, to the byte.
TEST_F(SpritesTest, EveryAngleOfTwoWholeTurnsAsRotateBitmapMakesIt)
{
    for (const Sprite& sprite : kSprites) {
        SCOPED_TRACE(sprite.what);
        TImage* control = Image(form, sprite.control);
        std::vector<QImage> expected;
        for (int step = 0; step < 720; ++step)
            expected.push_back(Expected(sprite, *control, 0.5L * step));

        TurnDrag drag(form, control);
        for (int lap = 0; lap < 2; ++lap) {
            SCOPED_TRACE(lap == 0 ? "first turn" : "second turn");
            for (int step = 1; step <= 720; ++step) {
                drag.Step(-1); // up: half a degree more
                ASSERT_EQ(Shown(*control), expected[static_cast<std::size_t>(step % 720)])
                    << step * 0.5 << " degrees";
            }
        }
    }
}

// A positive angle turns a sprite counter-clockwise: the picture matches the upright one turned
// by the same quarter turns far better than by any other.
TEST_F(SpritesTest, QuarterTurnsAreCounterClockwise)
{
    for (const Sprite& sprite : kSprites) {
        SCOPED_TRACE(sprite.what);
        TImage* control = Image(form, sprite.control);
        const QImage upright = Shown(*control);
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
            const QImage picture = Shown(*control);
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
    const QImage listener = Shown(*Listener(form));
    const QImage speakers = Shown(*Speakers(form));
    EXPECT_EQ(listener, Expected(kSprites[0], *Listener(form), 30.5L));
    EXPECT_EQ(speakers, Expected(kSprites[1], *Speakers(form), 341.5L));

    Turn(form, Speakers(form), -10); // repaints the listener at the same angle
    EXPECT_EQ(Shown(*Listener(form)), listener);
}

// Turning one sprite repaints that one only: the other one's picture is the same as before, and
// its control is not painted again.
TEST_F(SpritesTest, TurningOneSpriteRepaintsOnlyThatOne)
{
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    };
    for (const Sprite& sprite : kSprites) {
        SCOPED_TRACE(sprite.what);
        TImage* turned = Image(form, sprite.control);
        TImage* other = turned == Listener(form) ? Speakers(form) : Listener(form);
        const QImage otherBefore = Shown(*other);
        PaintCounter turnedPaints;
        PaintCounter otherPaints;
        turned->installEventFilter(&turnedPaints);
        other->installEventFilter(&otherPaints);

        Turn(form, turned, -61); // 30.5 degrees more
        turned->removeEventFilter(&turnedPaints);
        other->removeEventFilter(&otherPaints);
        EXPECT_GT(turnedPaints.paints, 0);
        EXPECT_EQ(otherPaints.paints, 0);
        EXPECT_EQ(Shown(*other), otherBefore);
    }
}

// A sprite's bitmap is looked for when the sprite is first drawn, and kept once found. While it is
// missing, the window says which resource it lacks, shows the sprite's control in plain grey, and
// the repaint stops there; once the resource is there, the next repaint draws the sprite, and it
// stays drawn without it.
TEST(Sprites, AMissingBitmapIsReportedAndLeavesItsControlGrey)
{
    MessageBoxes boxes;
    RemoveSpriteBitmaps();
    TfrmVortelle form; // its first repaint looks for the listener first
    RestoreSpriteBitmaps();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Resource Listener not found.");
    QImage grey(Listener(form)->size(), QImage::Format_BGR888);
    grey.fill(QColor::fromRgb(kGrey));
    EXPECT_EQ(Shown(*Listener(form)), grey);
    EXPECT_TRUE(Speakers(form)->Picture().isNull()) << "the speakers were drawn";

    form.show();
    Turn(form, Listener(form), -2);
    EXPECT_EQ(Shown(*Listener(form)), Expected(kSprites[0], *Listener(form), 1.0L));
    EXPECT_EQ(Shown(*Speakers(form)), Expected(kSprites[1], *Speakers(form), 0.0L));

    RemoveSpriteBitmaps();
    Turn(form, Speakers(form), -2);
    Turn(form, Listener(form), -2);
    RestoreSpriteBitmaps();
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(Shown(*Listener(form)), Expected(kSprites[0], *Listener(form), 2.0L));
    EXPECT_EQ(Shown(*Speakers(form)), Expected(kSprites[1], *Speakers(form), 1.0L));
}

} // namespace
