#include "app/startup.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QStringList>

namespace {

// Faces of the same metrics that Debian ships outside the folders fontconfig searches.
const QStringList kTahomaFiles = {
    QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
    QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"),
};

} // namespace

void PrepareApplication()
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
}

void InstallStandInFonts()
{
    // The labels are laid out for Tahoma at 11 pixels; the usual substitute is much wider and
    // "Speakers angle" would no longer fit its 75-pixel box.
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    for (const QString& file : kTahomaFiles) {
        if (QFile::exists(file))
            QFontDatabase::addApplicationFont(file);
    }
}

void SetApplicationIcon()
{
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ICON/MAINICON")));
}
