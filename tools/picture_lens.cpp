// Draws docs/lens.png, the picture of the lens in the README: the window with the sprites moved and
// turned, and the lens (G) beside it, as the program shows them on Qt's offscreen platform.
//
//     picture_lens docs/lens.png

#include "app/lenswindow.h"
#include "app/startup.h"
#include "app/tfrmvortelle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: picture_lens OUT.png\n");
        return 2;
    }
    // No window system and no sound needed: the offscreen platform, SDL's silent driver.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    PrepareApplication(true);
    QApplication application(argc, argv);
    InstallStandInFonts();

    // The listener to the speakers' right and nearer, both turned.
    WindowStart start;
    start.speakers = QRect(150, 110, 50, 50);
    start.listener = QRect(250, 170, 45, 45);
    start.srcRot = 20.0f;
    start.camRot = 305.0f;
    TfrmVortelle window(start);
    window.show();
    const auto wait = [](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    wait(100);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, QStringLiteral("g"));
    QCoreApplication::sendEvent(&window, &press);
    auto* lens = window.findChild<LensWindow*>();
    if (!lens || !lens->isVisible())
        return 1;
    wait(200); // exposed, and a few frames of its timer
    const QImage main = window.grab().toImage();
    const QImage shown = lens->grab().toImage();
    constexpr int kGap = 12;
    QImage picture(main.width() + kGap + shown.width(), std::max(main.height(), shown.height()),
                   QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(0, 0, main);
    painter.drawImage(main.width() + kGap, 0, shown);
    painter.end();
    window.close();
    return picture.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
