// The real program on a real X server, driven by xdotool: dragging a sprite with the left button
// and turning it with the right one, and moving and turning it from the keyboard.
//
// The sprites are found through the value labels: the distance and the relative angle follow the
// listener's place, and the angles its orientation. The labels on the screen are compared with
// the same window drawn here off screen, showing the values to expect.

#include "app/tfrmvortelle.h"
#include "support/formcontrols.h"
#include "support/qtprinters.h"

#include "e2e.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The caption and value labels of the four values.
constexpr QRect kValues(0, 0, 120, 72);

struct Values {
    const char* srcRot;
    const char* camRot;
    const char* relative;
    const char* distance;
};

void PrintTo(const Values& v, std::ostream* out)
{
    *out << "speakers " << v.srcRot << ", listener " << v.camRot << ", relative " << v.relative
         << ", distance " << v.distance;
}

class EndToEndMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        ASSERT_FALSE(vortelle_.WaitForWindow().isEmpty());
        ASSERT_EQ(vortelle_.WindowGeometry(), QRect(e2e::kClientOnScreen, kClientArea));
    }

    void TearDown() override
    {
        Xdotool({"mouseup", "1", "mouseup", "3"});
        EXPECT_EQ(vortelle_.Close(), 0);
        QLocale::setDefault(QLocale::system());
    }

    static void Xdotool(const QStringList& arguments) { e2e::Xdotool(arguments); }

    // Moves the pointer by (dx, dy) in as many steps, each a move of its own, with a short pause
    // after each or none at all.
    static void Drag(int steps, int dx, int dy, bool pause = true)
    {
        QStringList arguments;
        for (int step = 0; step < steps; ++step) {
            arguments << "mousemove_relative"
                      << "--" << QString::number(dx) << QString::number(dy);
            if (pause)
                arguments << "sleep"
                          << "0.03";
        }
        Xdotool(arguments);
    }

    // Turns by moving the pointer (dx, dy) at a time; each step waits until the program has put
    // the pointer back where it was pressed, or for half a second.
    static void Turn(int steps, int dx, int dy, QPoint pressed)
    {
        for (int step = 0; step < steps; ++step) {
            Xdotool({"mousemove_relative", "--", QString::number(dx), QString::number(dy)});
            QElapsedTimer waited;
            waited.start();
            while (e2e::PointerPosition() != pressed && waited.elapsed() < 500)
                QThread::msleep(5);
        }
    }

    // Whether the cursor comes to be hidden, or shown, within a few seconds: the program may take
    // a moment to handle a press or a release.
    static bool CursorComesTo(bool hidden)
    {
        QElapsedTimer waited;
        waited.start();
        while (e2e::CursorHidden() != hidden) {
            if (waited.elapsed() > 5000)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    // Whether the window comes to show these values, within a few seconds.
    ::testing::AssertionResult Shows(const Values& values)
    {
        Label(expected_, "lbSrcRot")->setText(values.srcRot);
        Label(expected_, "lbCamRot")->setText(values.camRot);
        Label(expected_, "lbRelative")->setText(values.relative);
        Label(expected_, "lbDistance")->setText(values.distance);
        const QImage expected = expected_.grab(kValues).toImage().convertToFormat(QImage::Format_RGB32);

        QImage shown;
        if (e2e::ShowsWithin(kValues.translated(e2e::kClientOnScreen), expected, 10000, &shown))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the window does not show " << ::testing::PrintToString(values) << "; see "
               << e2e::SaveForInspection("values", shown, expected).toStdString();
    }

    e2e::Vortelle vortelle_;
    TfrmVortelle expected_; // the same window, off screen
};

TEST_F(EndToEndMouse, LeftDragMovesTheListenerWithThePointerAndStopsAtTheEdges)
{
    Xdotool({"mousemove", QString::number(e2e::kListenerCentreOnScreen.x()),
             QString::number(e2e::kListenerCentreOnScreen.y())});
    ASSERT_TRUE(Shows({"0.00", "0.00", "0.00", "5.00"}));

    Xdotool({"mousedown", "1"});
    EXPECT_TRUE(CursorComesTo(true));
    // A quick drag, one pixel at a time with no pause: the program must not pull the pointer back
    // to where it read it a moment before. The listener's centre comes to lie 100 pixels right of
    // the speakers' and 100 below.
    Drag(100, 1, 0, false);
    EXPECT_TRUE(Shows({"0.00", "0.00", "45.00", "7.07"}));
    EXPECT_EQ(e2e::PointerPosition(), e2e::kListenerCentreOnScreen + QPoint(100, 0));
    EXPECT_TRUE(e2e::CursorHidden());

    // Past the right edge, then past the bottom edge: the listener stops flush with each.
    Drag(15, 10, 0);
    EXPECT_TRUE(Shows({"0.00", "0.00", "60.95", "10.30"})); // Left 366: 180 right, 100 below
    Drag(10, 0, 10);
    EXPECT_TRUE(Shows({"0.00", "0.00", "53.95", "11.13"})); // Top 259: 180 right, 131 below
    EXPECT_EQ(e2e::PointerPosition(), e2e::kListenerCentreOnScreen + QPoint(250, 100));

    // Coming back moves it at once: it follows the pointer's movement, not its place.
    Drag(1, -10, 0);
    EXPECT_TRUE(Shows({"0.00", "0.00", "52.38", "10.73"})); // Left 356
    Xdotool({"mouseup", "1"});
}

TEST_F(EndToEndMouse, RightDragTurnsTheListenerWithThePointerPinnedAndHidden)
{
    Xdotool({"mousemove", QString::number(e2e::kListenerCentreOnScreen.x()),
             QString::number(e2e::kListenerCentreOnScreen.y())});
    ASSERT_TRUE(Shows({"0.00", "0.00", "0.00", "5.00"}));
    EXPECT_TRUE(CursorComesTo(false)); // the sprite's hand

    Xdotool({"mousedown", "3"});
    EXPECT_TRUE(CursorComesTo(true));
    Turn(40, 0, 1, e2e::kListenerCentreOnScreen);
    EXPECT_TRUE(Shows({"0.00", "340.00", "20.00", "5.00"}));
    EXPECT_EQ(e2e::PointerPosition(), e2e::kListenerCentreOnScreen);
    EXPECT_TRUE(e2e::CursorHidden());

    // Sideways turns nothing; up turns back.
    Turn(5, 3, 0, e2e::kListenerCentreOnScreen);
    Turn(10, 0, -1, e2e::kListenerCentreOnScreen);
    EXPECT_TRUE(Shows({"0.00", "345.00", "15.00", "5.00"}));
    EXPECT_EQ(e2e::PointerPosition(), e2e::kListenerCentreOnScreen);

    Xdotool({"mouseup", "3"});
    EXPECT_TRUE(CursorComesTo(false));
    EXPECT_EQ(e2e::PointerPosition(), e2e::kListenerCentreOnScreen);
}

// The keys as a user presses them: Tab chooses the listener, Shift+Right moves it ten pixels at a
// time, Shift+Page Up turns it five degrees; Home puts everything back; Tab again chooses the
// speakers, and Shift+Page Down turns them.
TEST_F(EndToEndMouse, TheKeysMoveAndTurnTheChosenSprite)
{
    ASSERT_TRUE(Shows({"0.00", "0.00", "0.00", "5.00"}));
    Xdotool({"windowfocus", "--sync", vortelle_.Window()});
    QStringList keys{"key", "Tab"};
    for (int press = 0; press < 10; ++press)
        keys << "shift+Right";
    Xdotool(keys);
    EXPECT_TRUE(Shows({"0.00", "0.00", "45.00", "7.07"})); // 100 right of the speakers, 100 below
    Xdotool({"key", "shift+Prior", "shift+Prior", "shift+Prior"});
    EXPECT_TRUE(Shows({"0.00", "15.00", "30.00", "7.07"}));
    Xdotool({"key", "Home"});
    EXPECT_TRUE(Shows({"0.00", "0.00", "0.00", "5.00"}));
    Xdotool({"key", "Tab", "shift+Next"});
    EXPECT_TRUE(Shows({"355.00", "0.00", "0.00", "5.00"}));
}

} // namespace
