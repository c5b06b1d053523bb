// The real program on a Wayland desktop: weston with XWayland, the program started as a Wayland
// session starts it (WAYLAND_DISPLAY and DISPLAY set, no platform named). It goes through XWayland,
// where a turn keeps the pointer where the button went down, and says nothing per mouse move.
//
// Weston runs on the servers' X server (its x11 backend), not on its headless backend: the headless
// backend has no input devices, so weston announces no wl_seat, and XWayland 22.1 then ends with a
// segmentation fault at the first pointer warp, xdotool's as well as the program's (its
// xwl_cursor_warped_to reads the seat, which is missing). On the X server, weston has a seat whose
// pointer xdotool moves there, and XWayland gets it through the Wayland protocols as on a desktop.

#include "app/tfrmvortelle.h"
#include "support/formcontrols.h"
#include "support/qtprinters.h"

#include "e2e.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace {

constexpr const char* kSocket = "vortelle-e2e-wayland";
constexpr QSize kHostSize(1280, 1024); // the servers' X screen, which weston's output fills

// Where a window's top-left corner lies on its display's root window. (xdotool's
// getwindowgeometry counts a reparenting window manager's frame twice.)
QPoint WindowOnRoot(const QString& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.toLocal8Bit().constData());
    if (!connection)
        throw std::runtime_error("cannot open the display " + display.toStdString());
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0, &x, &y, &child);
    XCloseDisplay(connection);
    return {x, y};
}

class EndToEndWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"weston", "Xwayland"}) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program << " is not installed (Debian: weston, xwayland)";
        }
        QLocale::setDefault(QLocale::c());

        host_ = e2e::Environment();
        const QString dir = host_.value("VORTELLE_E2E_DIR") + "/wayland";
        QDir(dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir + "/runtime"));
        QFile::setPermissions(dir + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        log_ = dir + "/weston.log";

        QProcessEnvironment westonEnvironment = host_;
        westonEnvironment.insert("XDG_RUNTIME_DIR", dir + "/runtime");
        weston_.setProcessEnvironment(westonEnvironment);
        weston_.setProcessChannelMode(QProcess::ForwardedChannels);
        weston_.start("weston",
                      {"--backend=x11-backend.so", "--use-pixman",
                       QStringLiteral("--width=%1").arg(kHostSize.width()),
                       QStringLiteral("--height=%1").arg(kHostSize.height()), "--xwayland",
                       QStringLiteral("--socket=%1").arg(kSocket), "--idle-time=0", "--log=" + log_});
        ASSERT_TRUE(weston_.waitForStarted());

        // XWayland's display, once weston listens on it.
        QString display;
        QElapsedTimer waited;
        waited.start();
        while (display.isEmpty() && waited.elapsed() < 20000 && weston_.state() == QProcess::Running) {
            QFile log(log_);
            if (log.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch match =
                    QRegularExpression("xserver listening on display (:[0-9]+)").match(log.readAll());
                display = match.captured(1);
            }
            QThread::msleep(100);
        }
        ASSERT_FALSE(display.isEmpty()) << "weston did not start XWayland; see " << log_.toStdString();

        // A Wayland session's environment, with XWayland beside it; no platform named.
        session_ = host_;
        session_.remove("QT_QPA_PLATFORM");
        session_.insert("XDG_SESSION_TYPE", "wayland");
        session_.insert("WAYLAND_DISPLAY", kSocket);
        session_.insert("XDG_RUNTIME_DIR", dir + "/runtime");
        session_.insert("DISPLAY", display);
    }

    void TearDown() override
    {
        if (vortelle_.state() != QProcess::NotRunning) {
            vortelle_.kill();
            vortelle_.waitForFinished();
        }
        if (weston_.state() != QProcess::NotRunning) {
            weston_.terminate();
            if (!weston_.waitForFinished(10000)) {
                weston_.kill();
                weston_.waitForFinished();
            }
        }
        QLocale::setDefault(QLocale::system());
    }

    // The program's window on XWayland, or 0 when none shows within the time.
    unsigned long WaitForWindow()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000 && vortelle_.state() == QProcess::Running) {
            QProcess search;
            search.setProcessEnvironment(session_);
            search.start("xdotool", {"search", "--onlyvisible", "--pid",
                                     QString::number(vortelle_.processId()), "--name", "^Vortelle$"});
            search.waitForFinished();
            const QString found = QString::fromLocal8Bit(search.readAllStandardOutput()).trimmed();
            if (!found.isEmpty())
                return found.split('\n').first().toULong();
            QThread::msleep(100);
        }
        return 0;
    }

    // Where the window has come to rest on XWayland: weston's window manager frames and places it
    // after it is mapped.
    QPoint SettledWindowPosition(unsigned long window)
    {
        QPoint last = WindowOnRoot(session_.value("DISPLAY"), window);
        for (int check = 0; check < 50; ++check) {
            QThread::msleep(200);
            const QPoint now = WindowOnRoot(session_.value("DISPLAY"), window);
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }

    // Moves the pointer of weston's seat, on the servers' X server, to `target`. Weston's output
    // fills that X server's screen from its corner, but its x11 backend moves its pointer by the
    // differences between the X server's pointer events, clamped to the output: the two pointers
    // differ by whatever offset weston started with. A sweep to the top-left corner and then to
    // the bottom-right one clamps that offset away; from there the point is the same on both.
    // XWayland learns it once the pointer is over one of its windows.
    ::testing::AssertionResult PointTo(QPoint target)
    {
        QPoint there;
        for (int attempt = 0; attempt < 5; ++attempt) {
            for (const QPoint& point :
                 {QPoint(0, 0), QPoint(kHostSize.width() - 1, kHostSize.height() - 1), target}) {
                e2e::RunIn(host_, "xdotool",
                           {"mousemove", QString::number(point.x()), QString::number(point.y())});
                QThread::msleep(50);
            }
            QThread::msleep(150);
            there = e2e::PointerPosition(session_);
            if (there == target)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the pointer is at " << there.x() << ", " << there.y()
                                             << " on XWayland, not at " << target.x() << ", " << target.y();
    }

    // Whether the listener's angle comes to be shown as `angle`, within a few seconds: the screen
    // of the servers' X server shows weston's output, the window among it.
    ::testing::AssertionResult ShowsListenerAngle(const char* angle, QPoint window)
    {
        TfrmVortelle expected; // the same window, off screen
        Label(expected, "lbCamRot")->setText(angle);
        const QRect label = Label(expected, "lbCamRot")->geometry();
        const QImage wanted = expected.grab(label).toImage().convertToFormat(QImage::Format_RGB32);
        QImage shown;
        QElapsedTimer waited;
        waited.start();
        do {
            shown = e2e::Screenshot().copy(label.translated(window));
            if (e2e::SamePixels(shown, wanted))
                return ::testing::AssertionSuccess();
            QThread::msleep(100);
        } while (waited.elapsed() < 10000);
        return ::testing::AssertionFailure()
               << "the listener's angle is not shown as " << angle << "; see "
               << e2e::SaveForInspection("wayland-angle", shown, wanted).toStdString();
    }

    QProcessEnvironment host_;    // the servers' X server, where weston's window is
    QProcessEnvironment session_; // weston's Wayland display and its XWayland
    QString log_;
    QProcess weston_;
    QProcess vortelle_;
};

TEST_F(EndToEndWayland, ATurnKeepsThePointerWhereTheButtonWentDownAndSaysNothingPerMove)
{
    vortelle_.setProcessEnvironment(session_);
    vortelle_.start(VORTELLE_EXECUTABLE, QStringList());
    ASSERT_TRUE(vortelle_.waitForStarted());
    const unsigned long window = WaitForWindow();
    ASSERT_NE(window, 0ul) << "no window on XWayland: " << vortelle_.readAllStandardError().toStdString();

    const QPoint windowOnXWayland = SettledWindowPosition(window);
    const QPoint listener = windowOnXWayland + kStoredListener.topLeft()
                            + QPoint(kStoredListener.width() / 2, kStoredListener.height() / 2);
    ASSERT_TRUE(PointTo(listener));
    ASSERT_TRUE(ShowsListenerAngle("0.00", windowOnXWayland));
    vortelle_.readAllStandardError(); // what it said while starting

    e2e::RunIn(host_, "xdotool", {"mousedown", "3"});
    constexpr int kSteps = 20;
    int pinned = 0;
    for (int step = 0; step < kSteps; ++step) {
        e2e::RunIn(host_, "xdotool", {"mousemove_relative", "--", "0", "1"});
        QElapsedTimer waited;
        waited.start();
        QPoint pointer = e2e::PointerPosition(session_);
        while (pointer != listener && waited.elapsed() < 1000) {
            QThread::msleep(10);
            pointer = e2e::PointerPosition(session_);
        }
        pinned += pointer == listener;
    }
    EXPECT_EQ(pinned, kSteps) << "steps after which the pointer was back where the button went down";
    EXPECT_TRUE(ShowsListenerAngle("350.00", windowOnXWayland));
    e2e::RunIn(host_, "xdotool", {"mouseup", "3"});
    QThread::msleep(300);
    EXPECT_EQ(e2e::PointerPosition(session_), listener);

    EXPECT_EQ(vortelle_.readAllStandardError().toStdString(), "") << "said during the turn";

    // It ends as from its close box.
    e2e::RunIn(session_, X11PROBE_EXECUTABLE, {"close", QString::number(window)});
    ASSERT_TRUE(vortelle_.waitForFinished(10000));
    EXPECT_EQ(vortelle_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vortelle_.exitCode(), 0);
}

} // namespace
