// Moving the sprites with the left mouse button and turning them with the right one, driven as a
// mouse drives them: the pointer moves (QCursor::setPos, which on the offscreen platform delivers
// the move to the window under it) and the buttons go down and up through the window system.

#include "app/tfrmvortelle.h"
#include "support/formcontrols.h"
#include "support/qtprinters.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The window as the stored layout opens it, and a mouse over it. Points are in the window's client
// coordinates.
class Desk {
public:
    Desk()
    {
        QLocale::setDefault(QLocale::c());
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    ~Desk()
    {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (QGuiApplication::mouseButtons() & button)
                Release(button);
        }
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        QLocale::setDefault(QLocale::system());
    }

    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // Moves the pointer there, as one move of the mouse. Outside every window the offscreen
    // platform finds no window to tell; a real window system tells the one that holds the pressed
    // buttons, and so does this.
    void MoveTo(QPoint to)
    {
        const QPoint global = form.mapToGlobal(to);
        QCursor::setPos(global);
        QCoreApplication::processEvents();
        const Qt::MouseButtons held = QGuiApplication::mouseButtons();
        if (!form.rect().contains(to) && held != Qt::NoButton) {
            QMouseEvent move(QEvent::MouseMove, to, to, global, Qt::NoButton, held, Qt::NoModifier);
            QCoreApplication::sendEvent(form.windowHandle(), &move);
            QCoreApplication::processEvents();
        }
    }

    void MoveBy(QPoint by) { MoveTo(Pointer() + by); }

    // Presses a button where the pointer is, or first moves the pointer there.
    void Press(Qt::MouseButton button) { QTest::mousePress(form.windowHandle(), button, {}, Pointer()); }
    void Press(Qt::MouseButton button, QPoint at)
    {
        MoveTo(at);
        Press(button);
    }

    void Release(Qt::MouseButton button) { QTest::mouseRelease(form.windowHandle(), button, {}, Pointer()); }

    QPoint Pointer() const { return form.mapFromGlobal(QCursor::pos()); }

    TfrmVortelle form;
};

// A point well inside a sprite.
QPoint CentreOf(const QWidget* sprite)
{
    return sprite->geometry().center();
}

bool CursorHidden()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::BlankCursor;
}

// Watches the moves that reach a sprite and counts those that come to the given screen point. The
// first of them first writes a mark into the value labels, which only a refresh of the scene
// would overwrite.
class MarkMovesTo : public QObject {
public:
    MarkMovesTo(TfrmVortelle& form, QWidget* sprite, QPoint to)
        : form_(form)
        , to_(to)
    {
        sprite->installEventFilter(this);
    }

    static inline const QString kMark = QStringLiteral("mark");
    int marked = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove
            && static_cast<QMouseEvent*>(event)->globalPosition().toPoint() == to_) {
            if (++marked == 1) {
                for (QLabel* label : {Label(form_, "lbSrcRot"), Label(form_, "lbCamRot"),
                                      Label(form_, "lbRelative"), Label(form_, "lbDistance")})
                    label->setText(kMark);
            }
        }
        return false;
    }

private:
    TfrmVortelle& form_;
    QPoint to_;
};

TEST(MouseTurn, RightDragTurnsHalfADegreePerPixelAndMovesNothing)
{
    struct Case {
        const char* what;
        bool listener;
        std::vector<QPoint> moves; // one event each, from where the pointer is
        const char* angleText;
        const char* relAngleText;
    };
    const Case cases[] = {
        {"listener, 10 down", true, {{0, 10}}, "355.00", "5.00"},
        {"speakers, 10 down", false, {{0, 10}}, "355.00", "0.00"},
        {"speakers, 1 up", false, {{0, -1}}, "0.50", "0.00"},
        {"speakers, 3 down", false, {{0, 3}}, "358.50", "0.00"},
        {"speakers, 10 down in steps of 1", false, std::vector<QPoint>(10, {0, 1}), "355.00", "0.00"},
        {"speakers, from 359.5 1 up", false, {{0, 1}, {0, -1}}, "0.00", "0.00"},
        {"speakers, from 10 one move of 1000 down", false, {{0, -20}, {0, 1000}}, "230.00", "0.00"},
        {"speakers, sideways only", false, {{40, 0}}, "0.00", "0.00"},
        {"listener, 40 down and 60 sideways, off the sprite", true, {{60, 40}}, "340.00", "20.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk;
        TImage* sprite = c.listener ? Listener(desk.form) : Speakers(desk.form);
        const QRect speakers = Speakers(desk.form)->geometry();
        const QRect listener = Listener(desk.form)->geometry();
        const QPoint pressed = CentreOf(sprite);

        desk.Press(Qt::RightButton, pressed);
        EXPECT_TRUE(CursorHidden());
        for (const QPoint& move : c.moves) {
            desk.MoveBy(move);
            EXPECT_EQ(desk.Pointer(), pressed); // put back where the button went down
        }

        // Angles are whole halves of a degree, which their labels show exactly.
        const QLabel* angleLabel = Label(desk.form, c.listener ? "lbCamRot" : "lbSrcRot");
        const QLabel* otherLabel = Label(desk.form, c.listener ? "lbSrcRot" : "lbCamRot");
        EXPECT_EQ(angleLabel->text(), QString::fromLatin1(c.angleText));
        EXPECT_EQ(otherLabel->text(), "0.00");
        EXPECT_EQ(Label(desk.form, "lbRelative")->text(), QString::fromLatin1(c.relAngleText));
        // Turning moves neither sprite.
        EXPECT_EQ(Speakers(desk.form)->geometry(), speakers);
        EXPECT_EQ(Listener(desk.form)->geometry(), listener);
        EXPECT_EQ(Label(desk.form, "lbDistance")->text(), "5.00");

        desk.Release(Qt::RightButton);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(desk.Pointer(), pressed);
    }
}

// A quick user moves the pointer on again right after each put-back, before the program has seen
// the move that the put-back made. Every step still turns by its half degree, and the pointer ends
// where the button went down.
TEST(MouseTurn, EveryStepTurnsWhenTheNextComesRightAfterThePutBack)
{
    Desk desk;
    const QPoint pressed = CentreOf(Listener(desk.form));
    desk.Press(Qt::RightButton, pressed);
    const QPoint anchor = desk.form.mapToGlobal(pressed);

    int stepsLeft = 40;
    const auto stepDown = [&] {
        if (stepsLeft > 0 && QCursor::pos() == anchor) {
            --stepsLeft;
            QCursor::setPos(anchor + QPoint(0, 1));
        }
    };
    // Runs right after the handler, which the stored layout connected first.
    const QMetaObject::Connection afterHandler =
        QObject::connect(Listener(desk.form), &TImage::MouseMove, stepDown);
    stepDown();
    for (int round = 0; round < 100 && (stepsLeft > 0 || desk.Pointer() != pressed); ++round)
        QCoreApplication::processEvents();
    QObject::disconnect(afterHandler);

    EXPECT_EQ(stepsLeft, 0);
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "340.00");
    EXPECT_EQ(Label(desk.form, "lbRelative")->text(), "20.00");
    EXPECT_EQ(desk.Pointer(), pressed);
    EXPECT_TRUE(CursorHidden());
}

// A window manager may place the window elsewhere than Qt knows (weston's does for a window under
// XWayland): a press then comes with a screen point other than the one Qt would map its window
// point to. The turn measures from the screen point that the window system gave, and puts the
// pointer back there.
TEST(MouseTurn, MeasuresFromTheScreenPointThatCameWithThePress)
{
    Desk desk;
    const QPoint local = CentreOf(Listener(desk.form));
    const QPoint misplaced(6, 27); // the frame's border and caption, which Qt was not told of
    const QPoint pressedOnScreen = desk.form.mapToGlobal(local) + misplaced;
    QCursor::setPos(pressedOnScreen);
    QCoreApplication::processEvents();
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
    qt_handleMouseEvent(desk.form.windowHandle(), local, pressedOnScreen, Qt::RightButton, Qt::RightButton,
                        QEvent::MouseButtonPress, {}, QTest::lastMouseTimestamp);
    QCoreApplication::processEvents();
    ASSERT_TRUE(CursorHidden());

    QCursor::setPos(pressedOnScreen + QPoint(0, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "359.50");
    EXPECT_EQ(QCursor::pos(), pressedOnScreen);
}

// A press may reach the program only after the pointer has moved on. The drag still starts where
// the button went down: its first move counts the whole way from there, and a turn puts the
// pointer back there.
TEST(MouseButtons, ADragStartsWhereTheButtonWentDown)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(button);
        Desk desk;
        const QPoint pressed = CentreOf(Listener(desk.form));
        desk.MoveTo(pressed + QPoint(0, 4)); // where the pointer is when the press comes in
        QTest::mousePress(desk.form.windowHandle(), button, {}, pressed);

        desk.MoveBy({0, 6});
        if (button == Qt::LeftButton) {
            EXPECT_EQ(Listener(desk.form)->pos(), QPoint(186, 238));
            EXPECT_EQ(desk.Pointer(), pressed + QPoint(0, 10));
        } else {
            EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "355.00");
            EXPECT_EQ(desk.Pointer(), pressed);
        }
    }
}

TEST(MouseMove, LeftDragMovesByThePointersMovementInsideTheClientArea)
{
    struct Case {
        const char* what;
        bool listener;
        QPoint grip; // where the sprite is pressed, from its top-left corner
        std::vector<QPoint> moves;
        QPoint topLeft;
    };
    const Case cases[] = {
        {"speakers, left and down", false, {25, 25}, {{-30, 20}}, {153, 145}},
        {"speakers, in steps", false, {25, 25}, {{-10, 0}, {0, 5}, {3, -2}}, {176, 128}},
        {"speakers, past the left edge", false, {25, 25}, {{-250, 0}}, {0, 125}},
        {"speakers, past the top edge", false, {25, 25}, {{0, -200}}, {183, 0}},
        {"speakers, past the right edge", false, {25, 25}, {{250, 0}}, {361, 125}},
        {"speakers, past the bottom edge", false, {25, 25}, {{0, 200}}, {183, 254}},
        {"speakers, past the right and bottom edges at once", false, {49, 49}, {{300, 300}}, {361, 254}},
        {"listener, past the left edge", true, {22, 22}, {{-250, 0}}, {0, 228}},
        {"listener, past the top edge", true, {22, 22}, {{0, -300}}, {186, 0}},
        {"listener, past the right edge", true, {22, 22}, {{250, 0}}, {366, 228}},
        {"listener, past the bottom edge", true, {22, 22}, {{0, 40}}, {186, 259}},
        // The anchor follows the pointer past the edge, so coming back moves the sprite at once.
        {"speakers, back from past the left edge", false, {25, 25}, {{-250, 0}, {10, 0}}, {10, 125}},
        {"listener, back from past the bottom edge", true, {22, 22}, {{0, 40}, {0, -5}}, {186, 254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desk desk;
        TImage* sprite = c.listener ? Listener(desk.form) : Speakers(desk.form);
        TImage* other = c.listener ? Speakers(desk.form) : Listener(desk.form);
        const QRect otherPlace = other->geometry();
        const QSize size = sprite->size();

        desk.Press(Qt::LeftButton, sprite->pos() + c.grip);
        EXPECT_TRUE(CursorHidden());
        QPoint pointer = desk.Pointer();
        for (const QPoint& move : c.moves) {
            desk.MoveBy(move);
            pointer += move;
            EXPECT_EQ(desk.Pointer(), pointer); // the pointer is not held back
        }

        EXPECT_EQ(sprite->pos(), c.topLeft);
        EXPECT_EQ(sprite->size(), size);
        EXPECT_EQ(other->geometry(), otherPlace);
        EXPECT_EQ(Label(desk.form, "lbSrcRot")->text(), "0.00");
        EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "0.00");
        EXPECT_TRUE(CursorHidden());

        // The release reaches the sprite also where the pointer has left it or the window.
        desk.Release(Qt::LeftButton);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST(MouseMove, TheValuesFollowAMovedSprite)
{
    Desk desk;
    desk.Press(Qt::LeftButton, CentreOf(Speakers(desk.form)));
    desk.MoveBy({-30, 20}); // the speakers' centre to (178, 170), the listener's at (208, 250)

    EXPECT_EQ(Label(desk.form, "lbDistance")->text(), "4.27");  // sqrt(30² + 80²) / 20
    EXPECT_EQ(Label(desk.form, "lbRelative")->text(), "20.56"); // atan2(30, 80)
    EXPECT_EQ(Label(desk.form, "lbSrcRot")->text(), "0.00");
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "0.00");
}

TEST(MouseMove, BothButtonsMoveAndTurnInTheSameEvent)
{
    Desk desk;
    const QPoint pressed = CentreOf(Speakers(desk.form));
    desk.Press(Qt::LeftButton, pressed);
    desk.Press(Qt::RightButton);

    desk.MoveBy({20, 10});
    EXPECT_EQ(Speakers(desk.form)->pos(), QPoint(203, 135));
    EXPECT_EQ(Label(desk.form, "lbSrcRot")->text(), "355.00");
    EXPECT_EQ(desk.Pointer(), pressed + QPoint(20, 10)); // not pinned: the anchor moved along

    desk.MoveBy({-4, -6});
    EXPECT_EQ(Speakers(desk.form)->pos(), QPoint(199, 129));
    EXPECT_EQ(Label(desk.form, "lbSrcRot")->text(), "358.00");
    EXPECT_EQ(Label(desk.form, "lbSrcRot")->text(), "358.00");
    EXPECT_EQ(Listener(desk.form)->geometry(), QRect(186, 228, 45, 45));
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "0.00");
}

// Putting the cursor back on the anchor makes the window system report a move to it; that move
// does nothing at all, not even a refresh. A sideways move during a turn does refresh.
TEST(MouseMove, AMoveToTheAnchorDoesNothing)
{
    Desk desk;
    const QPoint pressed = CentreOf(Listener(desk.form));
    desk.Press(Qt::RightButton, pressed);
    MarkMovesTo marker(desk.form, Listener(desk.form), desk.form.mapToGlobal(pressed));

    desk.MoveBy({0, 10});
    ASSERT_EQ(marker.marked, 1); // the move back to the anchor came after the turn
    for (QLabel* label : {Label(desk.form, "lbSrcRot"), Label(desk.form, "lbCamRot"),
                          Label(desk.form, "lbRelative"), Label(desk.form, "lbDistance")})
        EXPECT_EQ(label->text(), MarkMovesTo::kMark);
    EXPECT_EQ(Listener(desk.form)->pos(), QPoint(186, 228));
    EXPECT_TRUE(CursorHidden());
    EXPECT_EQ(desk.Pointer(), pressed);

    desk.MoveBy({15, 0});
    EXPECT_EQ(marker.marked, 2);
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "355.00");
    EXPECT_EQ(Label(desk.form, "lbDistance")->text(), "5.00");
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "355.00");
    EXPECT_EQ(desk.Pointer(), pressed);
}

// A press with the middle button hides the cursor like any press; the next move shows it again
// and nothing else happens.
TEST(MouseButtons, MiddleButtonOnlyHidesTheCursorUntilTheNextMove)
{
    Desk desk;
    const QPoint pressed = CentreOf(Speakers(desk.form));
    desk.Press(Qt::MiddleButton, pressed);
    EXPECT_TRUE(CursorHidden());

    desk.MoveBy({5, 8});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(desk.Pointer(), pressed + QPoint(5, 8));
    EXPECT_EQ(Speakers(desk.form)->pos(), QPoint(183, 125));
    EXPECT_EQ(Listener(desk.form)->pos(), QPoint(186, 228));
    EXPECT_EQ(Label(desk.form, "lbSrcRot")->text(), "0.00");
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "0.00");

    desk.Release(Qt::MiddleButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The application-wide cursor is one state: every press hides it, every release shows it again,
// however many buttons are held.
TEST(MouseButtons, EveryPressHidesAndEveryReleaseShowsTheCursor)
{
    Desk desk;
    const QPoint pressed = CentreOf(Listener(desk.form));
    desk.Press(Qt::LeftButton, pressed);
    desk.Press(Qt::RightButton);
    EXPECT_TRUE(CursorHidden());

    desk.Release(Qt::RightButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The button still held goes on moving the sprite, with the cursor shown.
    desk.MoveBy({10, -10});
    EXPECT_EQ(Listener(desk.form)->pos(), QPoint(196, 218));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    desk.Press(Qt::RightButton);
    EXPECT_TRUE(CursorHidden());
    desk.Release(Qt::LeftButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    desk.Release(Qt::RightButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The second press of a double click reaches the handlers as a press, like the first.
TEST(MouseButtons, BothPressesOfADoubleClickArePresses)
{
    Desk desk;
    const QPoint at = CentreOf(Speakers(desk.form));
    desk.MoveTo(at);
    QSignalSpy presses(Speakers(desk.form), &TImage::MouseDown);
    QSignalSpy releases(Speakers(desk.form), &TImage::MouseUp);
    QTest::mouseDClick(desk.form.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(presses.count(), 2);
    EXPECT_EQ(releases.count(), 2);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Where the sprites overlap, the press goes to the listener, which lies above the speakers.
TEST(MouseButtons, APressWhereTheSpritesOverlapGoesToTheListener)
{
    Desk desk;
    desk.Press(Qt::LeftButton, CentreOf(Listener(desk.form)));
    desk.MoveBy({0, -100});
    desk.Release(Qt::LeftButton);
    ASSERT_EQ(Listener(desk.form)->pos(), QPoint(186, 128));

    desk.Press(Qt::RightButton, {200, 140}); // on both sprites
    desk.MoveBy({0, 10});
    EXPECT_EQ(Label(desk.form, "lbCamRot")->text(), "355.00");
    EXPECT_EQ(Label(desk.form, "lbSrcRot")->text(), "0.00");
    desk.Release(Qt::RightButton);

    desk.Press(Qt::LeftButton, {200, 140});
    desk.MoveBy({-20, 0});
    EXPECT_EQ(Listener(desk.form)->pos(), QPoint(166, 128));
    EXPECT_EQ(Speakers(desk.form)->pos(), QPoint(183, 125));
}

} // namespace
