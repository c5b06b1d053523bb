// The program's entry: the window, until it is closed.

#include "app/startup.h"
#include "app/tfrmvortelle.h"

#include <QApplication>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    try {
        PrepareApplication();
        QApplication application(argc, argv);
        InstallStandInFonts();
        SetApplicationIcon();

        TfrmVortelle frmVortelle;
        frmVortelle.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vortelle: %s\n", error.what());
        return 1;
    }
}
