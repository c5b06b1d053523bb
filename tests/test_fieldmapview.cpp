// The field map in the window: F lays it over the field behind the sprites, it follows the scene,
// worked out off the window thread with the newest scene winning, and F hides it again.

#include "app/fieldmapview.h"
#include "app/storedlayout.h"
#include "app/tfrmvortelle.h"
#include "scene/measure.h"
#include "support/formcontrols.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace {

class FieldMapWindow : public ::testing::Test {
protected:
    FieldMapWindow()
    {
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        view = form.findChild<FieldMapView*>();
    }

    void Press(Qt::Key key) { QTest::keyClick(&form, key); }

    // Lets the window take the maps done until it shows that of the last scene handed.
    bool WaitForTheLatestMap()
    {
        const QDeadlineTimer deadline(20000);
        while (!view->ShowsLatest() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents(); // and paints it
        return view->ShowsLatest();
    }

    // What the window shows at a point of the field.
    QRgb Shown(QPoint at) { return form.grab().toImage().pixel(at); }

    // The map shown, once it is there, against the scene measured there, at points all over the
    // field.
    void ExpectTheMapOf(const FieldScene& scene)
    {
        ASSERT_TRUE(WaitForTheLatestMap());
        ASSERT_NE(view->Map(), nullptr);
        const FieldMap& map = *view->Map();
        ASSERT_EQ(map.size, kClientArea);
        EXPECT_EQ(view->ShownScene()->speakers, scene.speakers);
        EXPECT_EQ(view->ShownScene()->camRot, scene.camRot);
        for (const QPoint at :
             {QPoint(0, 0), QPoint(300, 200), QPoint(410, 303), QPoint(208, 150), QPoint(17, 290)}) {
            SCOPED_TRACE(at.x() * 1000 + at.y());
            const SceneMixFigures exact = DescribeMix(SceneWithListenerAt(scene, at));
            EXPECT_EQ(map.At(at.x(), at.y()).balanceDb, exact.balanceDb);
            EXPECT_EQ(map.At(at.x(), at.y()).levelDb, exact.levelDb);
        }
    }

    TfrmVortelle form;
    FieldMapView* view = nullptr;
};

TEST_F(FieldMapWindow, FShowsTheMapBehindTheSpritesFollowingTheSceneAndHidesIt)
{
    ASSERT_NE(view, nullptr);
    const QPoint free(300, 200); // a point of the field that no sprite, label or meter covers
    EXPECT_FALSE(view->isVisible()) << "hidden at the start";
    EXPECT_EQ(QColor(Shown(free)), kBackgroundGrey);

    Press(Qt::Key_F);
    ASSERT_TRUE(view->isVisible());
    ExpectTheMapOf(FieldScene{SpriteCentre(Speakers(form)->geometry()), 0.0f, 0.0f});
    EXPECT_EQ(Shown(free), view->Picture().pixel(free));
    EXPECT_NE(QColor(Shown(free)), kBackgroundGrey);
    // Behind the sprites: the listener's corner shows its own grey, not the map.
    const QPoint corner = Listener(form)->geometry().topLeft() + QPoint(1, 1);
    EXPECT_NE(view->Picture().pixel(corner), kBackgroundGrey.rgb());
    EXPECT_EQ(QColor(Shown(corner)), kBackgroundGrey);

    // The speakers moved, and then the listener turned: the map follows each.
    Press(Qt::Key_Tab);
    Press(Qt::Key_Tab); // the speakers
    Press(Qt::Key_Right);
    ExpectTheMapOf(FieldScene{SpriteCentre(Speakers(form)->geometry()), 0.0f, 0.0f});
    EXPECT_EQ(SpriteCentre(Speakers(form)->geometry()), SpriteCentre(kStoredSpeakers) + QPoint(1, 0));
    Press(Qt::Key_Tab); // the listener
    Press(Qt::Key_PageUp);
    ExpectTheMapOf(FieldScene{SpriteCentre(Speakers(form)->geometry()), 0.0f, 0.5f});
    EXPECT_EQ(Shown(free), view->Picture().pixel(free));

    Press(Qt::Key_F);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(QColor(Shown(free)), kBackgroundGrey);
}

TEST_F(FieldMapWindow, ADragThatOutrunsTheMapsShowsNewerScenesOnlyAndEndsOnTheLast)
{
    Press(Qt::Key_F);
    ASSERT_TRUE(WaitForTheLatestMap());
    std::vector<float> shown;
    QObject::connect(view, &FieldMapView::MapShown, [&] { shown.push_back(view->ShownScene()->camRot); });

    // Thirty turn steps handed at once, as a drag faster than the maps hands them: the window
    // thread goes on at once, each time.
    const QPoint speakers = SpriteCentre(Speakers(form)->geometry());
    constexpr int kSteps = 30;
    for (int step = 1; step <= kSteps; ++step) {
        view->SetScene(FieldScene{speakers, 0.0f, 0.5f * static_cast<float>(step)});
        EXPECT_FALSE(view->ShowsLatest()) << "the window thread waited for the map of step " << step;
    }
    ExpectTheMapOf(FieldScene{speakers, 0.0f, 0.5f * kSteps});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 0.5f * kSteps);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())
                && std::adjacent_find(shown.begin(), shown.end()) == shown.end())
        << "a map of an older scene came after a newer one";
    EXPECT_LT(shown.size(), static_cast<std::size_t>(kSteps)) << "the scenes in between were not dropped";

    // The window closes while a map is being made: its thread ends first, and nothing calls back.
    view->SetScene(FieldScene{speakers + QPoint(3, 0), 0.0f, 0.0f});
}

// The map's threads, named "fieldmap", are nicer than the window thread by kFieldMapNice.
TEST_F(FieldMapWindow, TheMapsThreadsRunAtALowerPriority)
{
    Press(Qt::Key_F);
    ASSERT_TRUE(WaitForTheLatestMap());
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    int found = 0;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "fieldmap")
            continue;
        ++found;
        errno = 0;
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(task.toInt())),
                  std::min(19, own + kFieldMapNice));
        EXPECT_EQ(errno, 0);
    }
    EXPECT_EQ(found, 1) << "one thread waits for the next scene; the helpers end with each map";
}

} // namespace
