// The real program on a real X server when another client destroys its window underneath it
// (xdotool windowclose, that is XDestroyWindow): it ends as it does on a close.

#include "lessons/lessonfile.h"

#include "e2e.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(EndToEndWindowDestroyed, EndsAsOnACloseWithExitCodeZero)
{
    e2e::Vortelle vortelle;
    const QString window = vortelle.WaitForWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(e2e::WaitForSound()) << "the music does not play";

    e2e::Xdotool({"windowclose", window});
    ASSERT_TRUE(vortelle.Process().waitForFinished(5000)) << "the program goes on without its window";
    EXPECT_EQ(vortelle.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vortelle.Process().exitCode(), 0);
    EXPECT_FALSE(e2e::WaitForSound(1.0)) << "the music goes on";
}

// A lesson being recorded is saved whole when the window goes.
TEST(EndToEndWindowDestroyed, SavesTheLessonBeingRecorded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("destroyed.json");
    e2e::Vortelle vortelle({QStringLiteral("--record"), path});
    const QString window = vortelle.WaitForWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    e2e::Xdotool({"windowclose", window});
    ASSERT_TRUE(vortelle.Process().waitForFinished(5000)) << "the program goes on without its window";
    EXPECT_EQ(vortelle.Process().exitCode(), 0);
    EXPECT_EQ(ReadLesson(path).start.scene.distance, 5.0f);
}

} // namespace
