// The pure functions of the scene: angle wrapping, the measurements, the format of the labels,
// the clamped move of a sprite and the cursor's pin.

#include "scene/cursorpin.h"
#include "scene/formatvalue.h"
#include "scene/measure.h"
#include "scene/movesprite.h"
#include "scene/normalizeangle.h"
#include "support/qtprinters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

TEST(NormalizeAngle, WrapsOneTurnAtATime)
{
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {0.0f, 0.0f},      {-0.5f, 359.5f},   {360.0f, 0.0f},    {720.0f, 0.0f},
        {-360.0f, 0.0f},   {725.5f, 5.5f},    {-540.0f, 180.0f}, {359.5f, 359.5f},
        {-490.0f, 230.0f}, {-0.00001f, 0.0f}, // passes through exactly 360 on its way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const float result = NormalizeAngle(c.in);
        EXPECT_EQ(result, c.out);
        EXPECT_GE(result, 0.0f);
        EXPECT_LT(result, 360.0f);
    }
}

TEST(NormalizeAngle, EndsForHugeMagnitudes)
{
    // 1e12f is exactly 999999995904, which is 2777777766 turns and 144 degrees.
    EXPECT_EQ(NormalizeAngle(1.0e12f), 144.0f);
    EXPECT_EQ(NormalizeAngle(-1.0e12f), 216.0f);
    EXPECT_EQ(NormalizeAngle(-3.6e9f), 0.0f); // exactly 10^7 turns
}

// Sprites as the layout stores them; the listener is moved to place its centre.
constexpr QRect kSpeakers(183, 125, 50, 50); // centre (208, 150)

QRect ListenerCentredAt(int x, int y)
{
    return {x - 22, y - 22, 45, 45};
}

TEST(MeasureScene, DistanceAndBearingOfThePlacements)
{
    struct Case {
        const char* what;
        QRect listener;
        float camRot;
        const char* distance;
        const char* relAngle;
    };
    const Case cases[] = {
        {"stored layout: listener below", QRect(186, 228, 45, 45), 0.0f, "5.00", "0.00"},
        {"listener right", QRect(286, 128, 45, 45), 0.0f, "5.00", "90.00"},
        {"listener right, turned", QRect(286, 128, 45, 45), 30.0f, "5.00", "60.00"},
        {"listener above", ListenerCentredAt(208, 50), 0.0f, "5.00", "180.00"},
        {"listener left", ListenerCentredAt(108, 150), 0.0f, "5.00", "270.00"},
        {"listener right and below", ListenerCentredAt(308, 250), 0.0f, "7.07", "45.00"},
        {"coincident", ListenerCentredAt(208, 150), 0.0f, "0.00", "0.00"},
        {"coincident, turned", ListenerCentredAt(208, 150), 90.0f, "0.00", "270.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Measurement m = MeasureScene(SpriteCentre(kSpeakers), SpriteCentre(c.listener), c.camRot);
        EXPECT_EQ(FormatValue(m.Distance, "."), c.distance);
        EXPECT_EQ(FormatValue(m.RelAngle, "."), c.relAngle);
    }
}

TEST(MeasureScene, StoresTheRoundedExtendedResults)
{
    const Measurement diagonal =
        MeasureScene(SpriteCentre(kSpeakers), SpriteCentre(ListenerCentredAt(308, 250)), 0.0f);
    EXPECT_EQ(diagonal.Distance, static_cast<float>(std::sqrt(20000.0L) / 20.0L));
    EXPECT_EQ(diagonal.RelAngle, 45.0f);
    EXPECT_EQ(SpriteCentre(QRect(186, 228, 45, 45)), QPoint(208, 250));

    // The listener at Left/Top (0, 12): n = 186² + 116² = 48052. The root and the quotient taken in
    // extended precision round to 0x1.5ebb76p+3; taken in single precision they would give
    // 0x1.5ebb74p+3, one unit in the last place less.
    const Measurement corner =
        MeasureScene(SpriteCentre(kSpeakers), SpriteCentre(QRect(0, 12, 45, 45)), 0.0f);
    EXPECT_EQ(corner.Distance, 0x1.5ebb76p+3f);
}

float NextUp(float value)
{
    return std::nextafter(value, 1000.0f);
}

TEST(FormatValue, RoundsHalfAwayFromZeroOnTheExactValue)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.00"},
        {5.0f, "5.00"},
        {0.125f, "0.13"}, // an exact half: away from zero
        {2.675f, "2.67"}, // the nearest float lies just below 2.675
        {NextUp(2.675f), "2.68"},
        {359.5f, "359.50"},
        {NextUp(359.995f), "360.00"}, // a stored value of 359.995 or more
        {0.004999f, "0.00"},
        {0.005f, "0.00"}, // the float nearest 0.005 lies just below it
        {NextUp(0.005f), "0.01"},
        {99.995f, "100.00"},
        {-0.001f, "0.00"},
        {-2.5f, "-2.50"},
        {1e-30f, "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatValue(c.value, "."), QString::fromLatin1(c.text));
    }
}

TEST(FormatValue, UsesTheLocaleDecimalSeparator)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatValue(5.0f), "5,00");
    EXPECT_EQ(FormatValue(1234.5f), "1234,50"); // no digit grouping
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatValue(5.0f), "5.00");
    QLocale::setDefault(saved);
    EXPECT_EQ(FormatValue(7.0f, QString()), "7.00"); // no separator given: a full stop
}

// The clamped move of a left-button drag, in the client area of the stored layout.
TEST(MovedSprite, MovesByTheStepAndStaysInsideTheClientArea)
{
    const QSize area(411, 304);
    struct Case {
        const char* what;
        QRect sprite;
        QPoint by;
        QPoint topLeft;
    };
    const Case cases[] = {
        {"inside", QRect(183, 125, 50, 50), {-30, 20}, {153, 145}},
        {"not at all", QRect(183, 125, 50, 50), {0, 0}, {183, 125}},
        {"onto the left and top edges", QRect(183, 125, 50, 50), {-183, -125}, {0, 0}},
        {"past the left edge", QRect(183, 125, 50, 50), {-250, 0}, {0, 125}},
        {"past the top edge", QRect(186, 228, 45, 45), {0, -300}, {186, 0}},
        {"onto the right edge", QRect(183, 125, 50, 50), {178, 0}, {361, 125}},
        {"past the right edge", QRect(186, 228, 45, 45), {250, 0}, {366, 228}},
        {"past the bottom edge", QRect(183, 125, 50, 50), {0, 200}, {183, 254}},
        {"past the right and bottom edges at once", QRect(183, 125, 50, 50), {300, 300}, {361, 254}},
        {"past the left and bottom edges at once", QRect(186, 228, 45, 45), {-400, 400}, {0, 259}},
        // Wider than the area: the right edge wins, and the sprite sticks out to the left.
        {"wider than the area", QRect(0, 0, 420, 10), {5, 0}, {-9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect moved = MovedSprite(c.sprite, c.by.x(), c.by.y(), area);
        EXPECT_EQ(moved.topLeft(), c.topLeft);
        EXPECT_EQ(moved.size(), c.sprite.size());
    }
}

// A pointer that the window system moves where the program puts it, and a user who moves it
// `steps` times by `step`, each time after the program has put it back, or right after each
// put-back, as a quick user does: then the user's next movement lands just where the one before
// had taken the pointer.
struct Pointer {
    QPoint at;
    QPoint step;
    int steps;
    bool quick;
    std::vector<QPoint> putAt{};

    void UserMoves()
    {
        at += step;
        --steps;
    }

    void Put(QPoint to)
    {
        putAt.push_back(to);
        at = to;
        if (quick && steps > 0)
            UserMoves();
    }
};

// A turn counts every movement once, pinned or not: 40 pixels down in steps of 1 turn by 40
// pixels' worth, not by 1 + 2 + ... + 40 where the pointer stays where it is, and not by fewer
// where the user moves on right after each put-back.
TEST(PinCursor, ATurnCountsEveryMovementOnce)
{
    struct Case {
        const char* what;
        bool movable;
        bool quick;
    };
    const Case cases[] = {
        {"put back, the next movement after the program has read the pointer", true, false},
        {"put back, the next movement right after each put-back", true, true},
        {"a pointer that cannot be moved", false, false},
    };
    const QPoint pressed(300, 400);
    constexpr int kSteps = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pointer pointer{pressed, QPoint(0, 1), kSteps, c.quick};
        QPoint anchor = pressed;
        int turnedBy = 0;
        pointer.UserMoves();
        for (int handled = 0; handled < kSteps; ++handled) {
            // The handler of one move: the pointer read, the movement measured, the pointer pinned.
            const QPoint read = pointer.at;
            turnedBy += read.y() - anchor.y();
            anchor = PinCursor(anchor, read, c.movable, [&](QPoint to) { pointer.Put(to); });
            if (!c.quick && pointer.steps > 0)
                pointer.UserMoves();
        }
        EXPECT_EQ(pointer.steps, 0);
        EXPECT_EQ(turnedBy, kSteps);
        if (c.movable) {
            EXPECT_EQ(pointer.putAt, std::vector<QPoint>(kSteps, pressed)); // put back after every step
            EXPECT_EQ(anchor, pressed);
        } else {
            EXPECT_TRUE(pointer.putAt.empty()); // never asked to move it
            EXPECT_EQ(anchor, pressed + QPoint(0, kSteps));
        }
        EXPECT_EQ(pointer.at, anchor);
    }
}

// After a move step the anchor is where the cursor was read. A quick drag may have taken the
// pointer further since; it stays there, and the next move step measures from the anchor.
TEST(PinCursor, LeavesThePointerAloneAfterAMoveStep)
{
    const QPoint read(300, 400);
    for (bool movable : {true, false}) {
        SCOPED_TRACE(movable);
        std::vector<QPoint> putAt;
        EXPECT_EQ(PinCursor(read, read, movable, [&](QPoint to) { putAt.push_back(to); }), read);
        EXPECT_TRUE(putAt.empty());
    }
}

// Qt's Wayland platforms cannot move the pointer; the X platform, also on XWayland, can, and so can
// the offscreen one that the tests run on.
TEST(PlatformMovesPointer, AllButWayland)
{
    struct Case {
        const char* platform;
        bool moves;
    };
    const Case cases[] = {
        {"xcb", true},      {"offscreen", true},    {"windows", true},       {"cocoa", true},
        {"wayland", false}, {"wayland-egl", false}, {"wayland-brcm", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformMovesPointer(QString::fromLatin1(c.platform)), c.moves) << c.platform;
}

} // namespace
