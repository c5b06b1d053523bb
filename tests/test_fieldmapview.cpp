// The field map in the window: F lays it over the field behind the sprites, it follows the scene,
// and F hides it again.

#include "app/fieldmapview.h"
#include "app/storedlayout.h"
#include "app/tfrmvortelle.h"
#include "scene/measure.h"
#include "support/formcontrols.h"

#include <QTest>

#include <gtest/gtest.h>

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

    // What the window shows at a point of the field.
    QRgb Shown(QPoint at) { return form.grab().toImage().pixel(at); }

    // The map's points against the scene measured there, at points all over the field.
    void ExpectTheMapOf(const FieldScene& scene)
    {
        ASSERT_NE(view->Map(), nullptr);
        const FieldMap& map = *view->Map();
        ASSERT_EQ(map.size, kClientArea);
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

} // namespace
