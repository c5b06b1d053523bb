// The lens (G): a window beside the main one whose figures follow the scene while the sprites are
// dragged and turned, each the mix's own (DescribeMix of the window's scene), and readable by a
// screen reader; closed with G, Escape or its close button; saying when the binaural mix is heard.
// The plots' painting, and where the lens goes beside the window.

#include "app/lenswindow.h"
#include "app/tfrmvortelle.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/mixgains.h"
#include "render/curveplot.h"
#include "scene/measure.h"
#include "support/formcontrols.h"
#include "support/qtprinters.h"

#include <QAccessible>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The window as it starts, and a mouse over it: points in the window's client coordinates.
class LensDesk : public ::testing::Test {
protected:
    LensDesk()
    {
        QLocale::setDefault(QLocale::c());
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    ~LensDesk() override
    {
        for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
            if (QGuiApplication::mouseButtons() & button)
                QTest::mouseRelease(form.windowHandle(), button, {}, Pointer());
        }
        QLocale::setDefault(QLocale::system());
    }

    QPoint Pointer() const { return form.mapFromGlobal(QCursor::pos()); }

    // One move of the mouse, which the offscreen platform delivers to the window under it.
    void MoveBy(QPoint by)
    {
        QCursor::setPos(form.mapToGlobal(Pointer() + by));
        QCoreApplication::processEvents();
    }

    void Press(Qt::MouseButton button, QPoint at)
    {
        QCursor::setPos(form.mapToGlobal(at));
        QCoreApplication::processEvents();
        QTest::mousePress(form.windowHandle(), button, {}, at);
    }

    void Release(Qt::MouseButton button) { QTest::mouseRelease(form.windowHandle(), button, {}, Pointer()); }

    // The lens, once G has made it.
    LensWindow* Lens() const { return form.findChild<LensWindow*>(); }

    TfrmVortelle form;
};

// The window's scene, worked out from what the window shows: the two angles from their labels
// (whole halves of a degree, which the labels show exactly), the distance and relative angle
// measured from the sprites' places as the window measures them.
SceneValues WindowScene(const TfrmVortelle& form)
{
    SceneValues scene;
    scene.camRot = Label(form, "lbCamRot")->text().toFloat();
    scene.srcRot = Label(form, "lbSrcRot")->text().toFloat();
    const Measurement measured = MeasureScene(SpriteCentre(Speakers(form)->geometry()),
                                              SpriteCentre(Listener(form)->geometry()), scene.camRot);
    scene.distance = measured.Distance;
    scene.relAngle = measured.RelAngle;
    return scene;
}

// A number as the lens shows it, and the most its rounding may take it from the figure: half of
// its last decimal.
struct ShownNumber {
    double value;
    double tolerance;
};

std::optional<ShownNumber> ReadNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.(\\d+))?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double tolerance = 0.5 * std::pow(10.0, -static_cast<double>(match.capturedLength(2)));
    return ShownNumber{match.captured(0).toDouble(), tolerance * (1.0 + 1e-9)};
}

QLabel* LensLabel(const LensWindow& lens, const char* name)
{
    auto* label = lens.findChild<QLabel*>(QString::fromLatin1(name));
    if (!label)
        throw std::logic_error(std::string("the lens has no label ") + name);
    return label;
}

const LensPlot* LensPlotOf(const LensWindow& lens, const char* name)
{
    auto* plot = lens.findChild<LensPlot*>(QString::fromLatin1(name));
    if (!plot)
        throw std::logic_error(std::string("the lens has no plot ") + name);
    return plot;
}

struct Figure {
    const char* label;
    std::optional<double> value; // none: the stage is left out, and the label says "none"
};

std::vector<Figure> FiguresOf(const SceneValues& scene)
{
    const SceneMixFigures mix = DescribeMix(scene);
    const MixStages& s = mix.stages;
    const auto distance = [&s](double value) { return s.useDistance ? std::optional(value) : std::nullopt; };
    return {
        {"orientationDifference", s.orientationDifference},
        {"pass", s.pass},
        {"flooredDistance", distance(s.flooredDistance)},
        {"width", distance(s.width)},
        {"levelDivisor", distance(s.levelDivisor)},
        {"relativeAngle", scene.relAngle},
        {"bearingT", s.bearingT},
        {"panAmount", 1.0 - static_cast<double>(s.bearingT)},
        {"leftFromLeft", mix.gains.leftFromLeft},
        {"leftFromRight", mix.gains.leftFromRight},
        {"rightFromLeft", mix.gains.rightFromLeft},
        {"rightFromRight", mix.gains.rightFromRight},
        {"balanceDb", mix.balanceDb},
        {"levelDb", mix.levelDb},
    };
}

// Whether every figure that the lens shows is the scene's, to its last decimal.
bool LensShows(const LensWindow& lens, const SceneValues& scene)
{
    for (const Figure& figure : FiguresOf(scene)) {
        const QString text = LensLabel(lens, figure.label)->text();
        if (!figure.value) {
            if (text != "none")
                return false;
            continue;
        }
        const std::optional<ShownNumber> shown = ReadNumber(text);
        if (!shown || std::fabs(shown->value - *figure.value) > shown->tolerance)
            return false;
    }
    return true;
}

// The same, told figure by figure; and what a screen reader is told of each, and where each plot's
// point stands.
void ExpectLensShows(const LensWindow& lens, const SceneValues& scene)
{
    for (const Figure& figure : FiguresOf(scene)) {
        SCOPED_TRACE(figure.label);
        const QLabel* label = LensLabel(lens, figure.label);
        if (!figure.value) {
            EXPECT_EQ(label->text(), "none");
        } else {
            const std::optional<ShownNumber> shown = ReadNumber(label->text());
            ASSERT_TRUE(shown) << label->text().toStdString();
            EXPECT_NEAR(shown->value, *figure.value, shown->tolerance) << label->text().toStdString();
        }
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->text(QAccessible::Name), label->text());
        EXPECT_FALSE(reader->text(QAccessible::Description).isEmpty());
    }

    const SceneMixFigures mix = DescribeMix(scene);
    const CurvePlot& orientation = LensPlotOf(lens, "orientationPlot")->Plot();
    EXPECT_FLOAT_EQ(orientation.curves[0].now.y(), mix.stages.pass);
    const CurvePlot& bearing = LensPlotOf(lens, "bearingPlot")->Plot();
    const PlotCurve& branch = bearing.curves[mix.stages.rightward ? 1 : 0];
    EXPECT_FLOAT_EQ(branch.now.x(), scene.relAngle);
    EXPECT_FLOAT_EQ(branch.now.y(), 1.0 - static_cast<double>(mix.stages.bearingT));
    EXPECT_TRUE(std::isnan(bearing.curves[mix.stages.rightward ? 0 : 1].now.y()));
    const CurvePlot& distance = LensPlotOf(lens, "distancePlot")->Plot();
    if (mix.stages.useDistance) {
        EXPECT_FLOAT_EQ(distance.curves[0].now.x(), scene.distance);
        EXPECT_FLOAT_EQ(distance.curves[0].now.y(), mix.stages.width);
    } else {
        EXPECT_TRUE(std::isnan(distance.curves[0].now.y()));
    }
    for (const char* plot : {"orientationPlot", "distancePlot", "bearingPlot"}) {
        EXPECT_FALSE(LensPlotOf(lens, plot)->accessibleName().isEmpty()) << plot;
        EXPECT_TRUE(LensPlotOf(lens, plot)->accessibleDescription().startsWith("now")
                    || !mix.stages.useDistance)
            << plot;
    }
}

// Each row drags one sprite from the scene as it starts, in steps, and the lens is read after each
// step while the button is still down: it follows within a frame or two of the screen.
TEST_F(LensDesk, FollowsTheDragWithTheMixsOwnFigures)
{
    const QRect stored = form.frameGeometry();
    QTest::keyClick(&form, Qt::Key_G);
    LensWindow* lens = Lens();
    ASSERT_NE(lens, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lens));
    EXPECT_EQ(form.frameGeometry(), stored) << "the window keeps its place and size";
    EXPECT_FALSE(lens->frameGeometry().intersects(form.frameGeometry())) << "beside the window, not over it";
    EXPECT_TRUE(lens->screen()->availableGeometry().contains(lens->frameGeometry()));

    struct Case {
        const char* what;
        bool listener;
        Qt::MouseButton button;
        std::vector<QPoint> moves;
    };
    const Case cases[] = {
        {"the scene as it starts", true, Qt::LeftButton, {}},
        {"the listener to the left and up: the speakers on its right",
         true,
         Qt::LeftButton,
         {{-30, -10}, {-30, -10}, {-30, -10}}},
        {"the listener to the right: the speakers on its left", true, Qt::LeftButton, {{60, 0}, {60, -40}}},
        {"the listener nearer than the floor", true, Qt::LeftButton, {{0, -50}, {0, -30}}},
        {"the listener on the speakers: no distance stage", true, Qt::LeftButton, {{0, -50}, {0, -50}}},
        {"the speakers turned", false, Qt::RightButton, {{0, 20}, {0, 100}, {0, 150}}},
        {"the listener turned by 150 degrees", true, Qt::RightButton, {{0, -100}, {0, -100}, {0, -100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::keyClick(&form, Qt::Key_Home);
        TImage* sprite = c.listener ? Listener(form) : Speakers(form);
        Press(c.button, sprite->geometry().center());
        for (const QPoint& move : c.moves) {
            MoveBy(move);
            const SceneValues scene = WindowScene(form);
            EXPECT_TRUE(QTest::qWaitFor([&] { return LensShows(*lens, scene); }, 1000));
            ExpectLensShows(*lens, scene);
        }
        const SceneValues scene = WindowScene(form);
        EXPECT_TRUE(QTest::qWaitFor([&] { return LensShows(*lens, scene); }, 1000));
        ExpectLensShows(*lens, scene);
        Release(c.button);
    }
    EXPECT_EQ(form.frameGeometry(), stored);
}

// G and Escape close the lens from either window, and so does its close button; G opens it
// again, and the window's closing closes it.
TEST_F(LensDesk, ClosesWithGEscapeOrItsCloseButton)
{
    struct Case {
        const char* what;
        std::function<void(TfrmVortelle&, LensWindow&)> close;
    };
    const Case cases[] = {
        {"G on the window", [](TfrmVortelle& form, LensWindow&) { QTest::keyClick(&form, Qt::Key_G); }},
        {"G on the lens", [](TfrmVortelle&, LensWindow& lens) { QTest::keyClick(&lens, Qt::Key_G); }},
        {"Escape on the lens",
         [](TfrmVortelle&, LensWindow& lens) { QTest::keyClick(&lens, Qt::Key_Escape); }},
        {"Escape on the window",
         [](TfrmVortelle& form, LensWindow&) { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"the close button", [](TfrmVortelle&, LensWindow& lens) { lens.windowHandle()->close(); }},
        {"the window closed", [](TfrmVortelle& form, LensWindow&) { form.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::keyClick(&form, Qt::Key_G);
        LensWindow* lens = Lens();
        ASSERT_NE(lens, nullptr);
        ASSERT_TRUE(lens->isVisible());
        c.close(form, *lens);
        QCoreApplication::processEvents();
        EXPECT_FALSE(lens->isVisible());
    }
}

// The lens follows the mix that is heard: the binaural one has figures of its own, which the lens
// does not show, and it says so; a pan law is named, with its own four gains.
TEST_F(LensDesk, SaysWhenTheBinauralMixIsHeard)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return AudioGetTiming().blocks > 100; })) << "no music";
    QTest::keyClick(&form, Qt::Key_G);
    const QLabel* note = LensLabel(*Lens(), "mixNote");
    EXPECT_EQ(note->text(), "The exact mix is heard (1): these are its figures.");

    QTest::keyClick(&form, Qt::Key_B);
    ASSERT_EQ(form.windowTitle(), "Vortelle (binaural)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text().contains("binaural mix is heard"); }, 2000));
    EXPECT_TRUE(note->text().contains("These figures describe the exact mix")) << note->text().toStdString();

    QTest::keyClick(&form, Qt::Key_B);
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text().startsWith("The exact mix is heard"); }, 2000));

    // A pan law: its name and model, and its own four gains beside the exact mix's figures.
    QTest::keyClick(&form, Qt::Key_3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text().contains("constant-power, inverse"); }, 2000))
        << note->text().toStdString();
    EXPECT_TRUE(note->text().contains("The law's own gains: L←L ")) << note->text().toStdString();
}

// The plot's frame and its point: the range's corners land on the frame's corner pixels, y grows
// upwards, and the dot is painted where the point lands, in the curve's colour.
TEST(CurvePlot, PaintsThePointWhereItLands)
{
    CurvePlot plot;
    plot.xMin = 0.0;
    plot.xMax = 360.0;
    plot.yMin = 0.0;
    plot.yMax = 3.0;
    const QColor colour(206, 92, 0);
    plot.curves = {{{{0.0, 3.0}, {360.0, 0.0}}, {90.0, 2.25}, colour}};
    const QRect area(0, 0, 200, 100);
    const QRect frame = PlotFrame(area);
    ASSERT_TRUE(area.contains(frame));
    EXPECT_EQ(PlotPixel(frame, plot, {0.0, 0.0}), QPointF(frame.left() + 0.5, frame.bottom() + 0.5));
    EXPECT_EQ(PlotPixel(frame, plot, {360.0, 3.0}), QPointF(frame.right() + 0.5, frame.top() + 0.5));

    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintCurvePlot(painter, area, plot);
    painter.end();
    const QPoint dot = PlotPixel(frame, plot, plot.curves[0].now).toPoint();
    EXPECT_EQ(image.pixelColor(dot), colour);
    // A quarter along, three quarters up; nothing painted where no curve runs.
    EXPECT_NEAR(dot.x(), frame.left() + 0.25 * (frame.width() - 1), 1.0);
    EXPECT_NEAR(dot.y(), frame.bottom() - 0.75 * (frame.height() - 1), 1.0);
    EXPECT_EQ(image.pixelColor(PlotPixel(frame, plot, {300.0, 2.5}).toPoint()), QColor(Qt::white));
}

// Beside the window: on its right where the lens fits there, else on its left, else on the side
// with more room, always on the screen, its top level with the window's where it can be.
TEST(LensPlace, BesideTheWindowOnTheScreen)
{
    const QRect screen(0, 0, 1280, 1024);
    const QSize lens(600, 560);
    struct Case {
        const char* what;
        QRect main;
        QPoint expected;
    };
    const Case cases[] = {
        {"room on the right", {100, 50, 420, 330}, {528, 50}},
        {"room on the left only", {669, 133, 420, 330}, {61, 133}},
        {"room on neither side, more on the left", {460, 133, 420, 330}, {0, 133}},
        {"room on neither side, more on the right", {300, 133, 420, 330}, {680, 133}},
        {"low on the screen", {100, 700, 420, 330}, {528, 464}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LensPlace(c.main, lens, screen), c.expected);
    }
}

} // namespace
