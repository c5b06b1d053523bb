// The real program on a real X server: where its window opens, what it shows, how it ends.

#include "app/levelmeters.h"
#include "app/tfrmvortelle.h"
#include "lessons/lessonfile.h"
#include "support/formcontrols.h"
#include "support/qtprinters.h"

#include "e2e.h"

#include <QFile>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(EndToEndWindow, OpensAtTheStoredPlaceShowingTheStartValuesAndClosesCleanly)
{
    e2e::Vortelle vortelle;
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    const QRect geometry = vortelle.WindowGeometry();
    EXPECT_EQ(geometry, QRect(669, 133, 411, 304));

    // The same window drawn here, off screen, is the picture to expect.
    QLocale::setDefault(QLocale::c());
    TfrmVortelle expected;
    ASSERT_EQ(Label(expected, "lbSrcRot")->text(), "0.00");
    ASSERT_EQ(Label(expected, "lbCamRot")->text(), "0.00");
    ASSERT_EQ(Label(expected, "lbRelative")->text(), "0.00");
    ASSERT_EQ(Label(expected, "lbDistance")->text(), "5.00");
    // The level meters move with the music, which may be playing by the first screenshot: their
    // place is left out of the comparison (their bars are drawn and tested off screen).
    const auto* const meters = expected.findChild<LevelMeters*>();
    ASSERT_NE(meters, nullptr);
    const auto withoutMeters = [&](QImage picture) {
        if (!picture.isNull()) {
            QPainter painter(&picture);
            painter.fillRect(meters->geometry(), Qt::magenta);
        }
        return picture;
    };
    const QImage expectedPicture =
        withoutMeters(expected.grab().toImage().convertToFormat(QImage::Format_RGB32));

    QImage shown;
    for (int attempt = 0; attempt < 50 && !e2e::SamePixels(shown, expectedPicture); ++attempt)
        shown = withoutMeters(e2e::Screenshot().copy(geometry)); // the first frames may still be on their way
    EXPECT_EQ(shown.size(), expectedPicture.size());
    EXPECT_TRUE(e2e::SamePixels(shown, expectedPicture))
        << "the window does not look as it does off screen; see "
        << e2e::SaveForInspection("window", shown, expectedPicture).toStdString();

    EXPECT_EQ(vortelle.Close(), 0);
}

// The sprites are BMP, which Qt reads itself, and the icon is ICO: by the time the window shows,
// no other image format plugin (nor the library behind it, such as libjpeg) has been loaded.
TEST(EndToEndWindow, ShowsWithoutLoadingImagePluginsItDoesNotUse)
{
    e2e::Vortelle vortelle;
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    QFile maps(QStringLiteral("/proc/%1/maps").arg(vortelle.Process().processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    QStringList plugins;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (path.contains(QStringLiteral("/imageformats/")) && !plugins.contains(path))
            plugins.append(path);
    }
    for (const QString& plugin : plugins)
        EXPECT_TRUE(plugin.endsWith(QStringLiteral("/libqico.so"))) << plugin.toStdString();
    EXPECT_EQ(vortelle.Close(), 0);
}

TEST(EndToEndWindow, EndsWhenTheSystemAsksItTo)
{
    e2e::Vortelle vortelle;
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    vortelle.Process().terminate(); // SIGTERM, as at the end of a session
    EXPECT_TRUE(vortelle.Process().waitForFinished(10000));
}

// A lesson being recorded is saved when the system ends the program, whole.
TEST(EndToEndWindow, ALessonIsSavedWhenTheSystemEndsTheProgram)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ended.json");
    e2e::Vortelle vortelle({QStringLiteral("--record"), path});
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    vortelle.Process().terminate();
    ASSERT_TRUE(vortelle.Process().waitForFinished(10000));
    EXPECT_EQ(vortelle.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vortelle.Process().exitCode(), 0);
    const Lesson lesson = ReadLesson(path);
    EXPECT_EQ(lesson.musicFile, "");
    EXPECT_EQ(lesson.start.scene.distance, 5.0f);
}

} // namespace
