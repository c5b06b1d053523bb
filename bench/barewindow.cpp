// A bare Qt window of the program's size at its place, and nothing else: what bench_startup
// measures the program's start against.

#include "app/storedlayout.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0"); // as the program does
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.setFixedSize(kClientArea);
    window.move(kStoredWindowPosition);
    window.show();
    return QApplication::exec();
}
