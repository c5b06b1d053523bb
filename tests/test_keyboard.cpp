// The window from the keyboard: Tab chooses the sprite that the keys act on and marks it, the
// arrow keys move it as a drag would, Page Up and Page Down turn it as a right drag would, Home
// puts the scene back, B switches between the exact and the binaural mix, the number keys choose the
// law heard, F1 shows the keys in
// columns; and what a screen reader is told of the sprites.

#include "app/abxwindow.h"
#include "app/fieldmapview.h"
#include "app/keys.h"
#include "app/levelmeters.h"
#include "app/tfrmvortelle.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/outputstage.h"
#include "support/formcontrols.h"
#include "support/messageboxes.h"
#include "support/qtprinters.h"

#include <QComboBox>
#include <QLocale>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <span>

namespace {

class Keyboard : public ::testing::Test {
protected:
    Keyboard()
    {
        QLocale::setDefault(QLocale::c());
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    ~Keyboard() override { QLocale::setDefault(QLocale::system()); }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&form, key, modifiers);
    }

    QString Text(const char* label) const { return Label(form, label)->text(); }

    // Until the fade (20 ms, 7 blocks of 128 frames) that a change of the mix starts is over: 30
    // blocks of music, counted as the audio thread mixes them. A time on the clock would not do: on
    // a busy machine the audio thread may mix fewer blocks in it.
    static void WaitOutTheFade()
    {
        const std::uint64_t blocks = AudioGetTiming().blocks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return AudioGetTiming().blocks > blocks + 30; })) << "no music";
    }

    // Whether the binaural mix is heard once `key` is pressed and its fade is over: the blocks it
    // renders grow while fifty more blocks play, or stand still.
    bool BinauralHeardAfter(Qt::Key key)
    {
        Press(key);
        WaitOutTheFade();
        const std::uint64_t from = AudioGetTiming().binauralBlocks;
        const std::uint64_t blocks = AudioGetTiming().blocks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return AudioGetTiming().blocks > blocks + 50; })) << "no music";
        return AudioGetTiming().binauralBlocks > from;
    }

    TfrmVortelle form;
};

// Nothing is marked until the keyboard is used; Tab and Shift+Tab go from one sprite to the other,
// the listener first, and only the chosen one is marked.
TEST_F(Keyboard, TabChoosesAndMarksASprite)
{
    EXPECT_FALSE(Listener(form)->Marked());
    EXPECT_FALSE(Speakers(form)->Marked());
    Press(Qt::Key_Tab);
    EXPECT_TRUE(Listener(form)->Marked());
    EXPECT_FALSE(Speakers(form)->Marked());
    Press(Qt::Key_Tab);
    EXPECT_TRUE(Speakers(form)->Marked());
    EXPECT_FALSE(Listener(form)->Marked());
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(Listener(form)->Marked());

    // The mark shows: a dark dotted frame along the control's edge, over the grey.
    const QImage shown = Listener(form)->grab().toImage();
    int dark = 0;
    for (int x = 0; x < shown.width(); ++x)
        dark += qGray(shown.pixel(x, 0)) < 100;
    EXPECT_GT(dark, shown.width() / 4);
}

// Each row from the stored layout: keys pressed on the chosen sprite, where it ends and what the
// labels then show.
TEST_F(Keyboard, ArrowsMoveAndPageKeysTurnAsTheMouseWould)
{
    struct Case {
        const char* what;
        bool speakers; // Tab once more: the speakers
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QPoint topLeft;
        const char* angle; // the chosen sprite's angle label
        const char* distance;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Case cases[] = {
        {"a pixel right", false, {{Qt::Key_Right, none}}, {187, 228}, "0.00", "5.00"},
        {"ten pixels up", false, {{Qt::Key_Up, shift}}, {186, 218}, "0.00", "4.50"},
        {"left and down", false, {{Qt::Key_Left, none}, {Qt::Key_Down, shift}}, {185, 238}, "0.00", "5.50"},
        {"against the bottom edge",
         false,
         std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>(4, {Qt::Key_Down, shift}),
         {186, 259},
         "0.00",
         "6.55"},
        {"the speakers to the left edge",
         true,
         std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>(19, {Qt::Key_Left, shift}),
         {0, 125},
         "0.00",
         "10.43"}, // centres (25, 150) and (208, 250)
        {"half a degree up", false, {{Qt::Key_PageUp, none}}, {186, 228}, "0.50", "5.00"},
        {"half a degree down", false, {{Qt::Key_PageDown, none}}, {186, 228}, "359.50", "5.00"},
        {"five degrees down", true, {{Qt::Key_PageDown, shift}}, {183, 125}, "355.00", "5.00"},
        {"a whole turn and a half degree",
         false,
         std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>(73, {Qt::Key_PageUp, shift}),
         {186, 228},
         "5.00",
         "5.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Press(Qt::Key_Home);
        TImage* sprite = c.speakers ? Speakers(form) : Listener(form);
        while (!sprite->Marked())
            Press(Qt::Key_Tab);
        for (const auto& [key, modifiers] : c.keys)
            Press(key, modifiers);
        EXPECT_EQ(sprite->pos(), c.topLeft);
        EXPECT_EQ(Text(c.speakers ? "lbSrcRot" : "lbCamRot"), c.angle);
        EXPECT_EQ(Text("lbDistance"), c.distance);
    }
}

// The first key without a chosen sprite acts on the listener, and marks it.
TEST_F(Keyboard, AKeyBeforeTabActsOnTheListener)
{
    Press(Qt::Key_PageUp);
    EXPECT_EQ(Text("lbCamRot"), "0.50");
    EXPECT_EQ(Text("lbSrcRot"), "0.00");
    EXPECT_TRUE(Listener(form)->Marked());
}

TEST_F(Keyboard, HomePutsTheSceneBackAsItStarts)
{
    Press(Qt::Key_Tab);
    Press(Qt::Key_Right, Qt::ShiftModifier);
    Press(Qt::Key_PageDown, Qt::ShiftModifier);
    Press(Qt::Key_Tab);
    Press(Qt::Key_Up, Qt::ShiftModifier);
    Press(Qt::Key_PageUp);
    ASSERT_NE(Text("lbRelative"), "0.00");
    Press(Qt::Key_Home);
    EXPECT_EQ(Listener(form)->geometry(), QRect(186, 228, 45, 45));
    EXPECT_EQ(Speakers(form)->geometry(), QRect(183, 125, 50, 50));
    for (const char* label : {"lbSrcRot", "lbCamRot", "lbRelative"})
        EXPECT_EQ(Text(label), "0.00") << label;
    EXPECT_EQ(Text("lbDistance"), "5.00");
}

// The box lays the keys and what they do in two real columns: a table with a row for each key
// and for each heading, the keys in the first cell, the action in the second.
TEST_F(Keyboard, F1ShowsTheKeysAndGesturesInColumns)
{
    MessageBoxes boxes;
    Press(Qt::Key_F1);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    const QString& text = boxes.Seen()[0].text;
    ASSERT_TRUE(Qt::mightBeRichText(text)) << "shown as plain text";

    QTextDocument document;
    document.setHtml(text);
    QTextTable* table = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* found = qobject_cast<QTextTable*>(frame))
            table = found;
    }
    ASSERT_NE(table, nullptr);
    const std::span<const KeyHelpRow> rows = KeyHelpRows();
    ASSERT_EQ(table->rows(), static_cast<int>(rows.size()));
    ASSERT_EQ(table->columns(), 2);
    const auto cellText = [table](int row, int column) {
        const QTextTableCell cell = table->cellAt(row, column);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        // The keys' cells do not wrap: their spaces are non-breaking ones.
        return cursor.selectedText().replace(QChar::Nbsp, QLatin1Char(' '));
    };
    for (int row = 0; row < table->rows(); ++row) {
        SCOPED_TRACE(rows[row].action);
        if (*rows[row].keys == '\0') {
            EXPECT_EQ(table->cellAt(row, 0).columnSpan(), 2) << "a heading across both columns";
            EXPECT_EQ(cellText(row, 0), QString::fromUtf8(rows[row].action));
        } else {
            EXPECT_EQ(cellText(row, 0), QString::fromUtf8(rows[row].keys));
            EXPECT_EQ(cellText(row, 1), QString::fromUtf8(rows[row].action));
        }
    }

    // Every key of the window is there.
    QStringList keys;
    for (const KeyHelpRow& row : rows)
        keys.append(QString::fromUtf8(row.keys));
    for (const char* key : {"left button, drag",
                            "right button, drag",
                            "Tab, Shift+Tab",
                            "arrow keys",
                            "Page Up, Page Down",
                            "Home",
                            "Space",
                            "M",
                            "+, -",
                            "V",
                            "G",
                            "Ctrl+O",
                            "B",
                            "F1",
                            "1",
                            "2",
                            "3",
                            "4",
                            "5",
                            "D",
                            "N"})
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
}

// B switches to the binaural mix and back while the music plays: the title says which mix is heard,
// and the audio thread mixes the blocks with it, from the next ones on, until the fade back is over.
TEST_F(Keyboard, BSwitchesBetweenTheExactAndTheBinauralMix)
{
    const auto binauralBlocks = [] { return AudioGetTiming().binauralBlocks; };
    ASSERT_TRUE(QTest::qWaitFor([] { return AudioGetTiming().blocks > 100; })) << "no music";
    EXPECT_EQ(form.windowTitle(), "Vortelle");
    EXPECT_EQ(binauralBlocks(), 0u);

    Press(Qt::Key_B);
    EXPECT_EQ(form.windowTitle(), "Vortelle (binaural)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return binauralBlocks() > 100; })) << "the binaural mix is not heard";

    Press(Qt::Key_B);
    EXPECT_EQ(form.windowTitle(), "Vortelle");
    WaitOutTheFade();
    const std::uint64_t heard = binauralBlocks();
    const std::uint64_t blocks = AudioGetTiming().blocks;
    EXPECT_TRUE(QTest::qWaitFor([&] { return AudioGetTiming().blocks > blocks + 50; }));
    EXPECT_EQ(binauralBlocks(), heard) << "the binaural mix is still heard";
}

// The number keys choose what is heard as B does: 2 is the binaural mix, which the audio thread
// then mixes with, 3 to 5 the pan laws; D steps the pan laws' distance model and N their loudness
// matching; the title says each. B from a pan law goes to the binaural mix and back to that law.
TEST_F(Keyboard, TheNumberKeysChooseTheLawHeard)
{
    const auto binauralBlocks = [] { return AudioGetTiming().binauralBlocks; };
    ASSERT_TRUE(QTest::qWaitFor([] { return AudioGetTiming().blocks > 100; })) << "no music";
    const std::uint64_t before = binauralBlocks(); // an earlier test's
    const struct {
        Qt::Key key;
        const char* title;
    } presses[] = {
        {Qt::Key_3, "Vortelle (constant-power, inverse)"},
        {Qt::Key_D, "Vortelle (constant-power, linear)"},
        {Qt::Key_4, "Vortelle (compromise-4.5db, linear)"},
        {Qt::Key_D, "Vortelle (compromise-4.5db, exponential)"},
        {Qt::Key_N, "Vortelle (compromise-4.5db, exponential, loudness not matched)"},
        {Qt::Key_D, "Vortelle (compromise-4.5db, inverse, loudness not matched)"},
        {Qt::Key_5, "Vortelle (linear-6db, inverse, loudness not matched)"},
        {Qt::Key_N, "Vortelle (linear-6db, inverse)"},
        {Qt::Key_1, "Vortelle"},
        {Qt::Key_5, "Vortelle (linear-6db, inverse)"},
    };
    for (const auto& press : presses) {
        Press(press.key);
        EXPECT_EQ(form.windowTitle(), press.title);
    }
    EXPECT_EQ(binauralBlocks(), before);

    Press(Qt::Key_2);
    EXPECT_EQ(form.windowTitle(), "Vortelle (binaural)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return binauralBlocks() > before + 100; }))
        << "the binaural mix is not heard";
    EXPECT_FALSE(BinauralHeardAfter(Qt::Key_B)) << "the binaural mix is still heard";
    EXPECT_EQ(form.windowTitle(), "Vortelle (linear-6db, inverse)");
    Press(Qt::Key_B);
    EXPECT_EQ(form.windowTitle(), "Vortelle (binaural)");
    Press(Qt::Key_1);
    EXPECT_EQ(form.windowTitle(), "Vortelle");
}

// X opens the blind test; while it runs, A, B and X in the main window play what they stand for
// (here the exact mix against the binaural one, told apart by the blocks the binaural mix renders),
// the title names no law, the keys that would change or show the law do nothing, and 1 and 2
// answer. Ending it gives back the law heard before.
TEST_F(Keyboard, XRunsABlindTestFromTheMainWindow)
{
    ASSERT_TRUE(QTest::qWaitFor([] { return AudioGetTiming().blocks > 100; })) << "no music";
    Press(Qt::Key_5);
    ASSERT_EQ(form.windowTitle(), "Vortelle (linear-6db, inverse)");
    Press(Qt::Key_X);
    auto* abx = form.findChild<AbxWindow*>();
    ASSERT_NE(abx, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(abx));
    EXPECT_EQ(abx->findChild<QComboBox*>("lawA")->currentText(), "linear-6db") << "A: the law heard";
    abx->findChild<QComboBox*>("lawA")->setCurrentText("exact");
    abx->findChild<QComboBox*>("lawB")->setCurrentText("binaural");
    ASSERT_TRUE(abx->Start());
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(form.windowTitle(), "Vortelle (A/B/X test)");

    for (int trial = 1; trial <= 3; ++trial) {
        SCOPED_TRACE(trial);
        EXPECT_FALSE(BinauralHeardAfter(Qt::Key_A));
        EXPECT_TRUE(BinauralHeardAfter(Qt::Key_B));
        const bool xIsB = BinauralHeardAfter(Qt::Key_X);
        for (const Qt::Key ignored : {Qt::Key_3, Qt::Key_D, Qt::Key_N, Qt::Key_G}) {
            Press(ignored);
            EXPECT_EQ(form.windowTitle(), "Vortelle (A/B/X test)");
        }
        EXPECT_EQ(BinauralHeardAfter(Qt::Key_Tab), xIsB) << "X plays on: the law keys did nothing";
        Press(xIsB ? Qt::Key_2 : Qt::Key_1);
        EXPECT_EQ(abx->Test()->Correct(), trial);
    }
    EXPECT_TRUE(abx->Status().startsWith("Trial 4: 3 of 3 right"));

    Press(Qt::Key_Escape);
    EXPECT_FALSE(abx->Running());
    EXPECT_EQ(form.windowTitle(), "Vortelle (linear-6db, inverse)");
    EXPECT_FALSE(BinauralHeardAfter(Qt::Key_Tab)) << "the law heard before the test is heard again";
}

// Where OpenAL Soft has no HRTF data (test_keyboard_no_hrtf points it at none), B says so once, in
// a warning, and the exact mix plays on.
class KeyboardWithoutHrtf : public Keyboard { };

TEST_F(KeyboardWithoutHrtf, BSaysOnceThatThereIsNoBinauralMix)
{
    if (!std::getenv("ALSOFT_CONF"))
        GTEST_SKIP() << "runs as test_keyboard_no_hrtf, with OpenAL Soft's configuration";
    ASSERT_TRUE(QTest::qWaitFor([] { return AudioGetTiming().blocks > 100; })) << "no music";
    MessageBoxes boxes;
    Press(Qt::Key_B);
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.Seen()[0].text.contains("The binaural mix is not available"))
        << boxes.Seen()[0].text.toStdString();
    EXPECT_TRUE(boxes.Seen()[0].text.contains("The exact mix plays on"))
        << boxes.Seen()[0].text.toStdString();
    EXPECT_EQ(form.windowTitle(), "Vortelle");

    Press(Qt::Key_B);
    EXPECT_FALSE(boxes.WaitFor(2, std::chrono::milliseconds(300))) << "said twice";
    EXPECT_EQ(form.windowTitle(), "Vortelle");
    EXPECT_EQ(AudioGetTiming().binauralBlocks, 0u);
}

// A screen reader names each sprite and tells where it is and how it is turned, as it reads the
// labels.
TEST_F(Keyboard, TheSpritesTellAScreenReaderWhereTheyAre)
{
    EXPECT_EQ(Speakers(form)->accessibleName(), "Speakers");
    EXPECT_EQ(Listener(form)->accessibleName(), "Listener");
    EXPECT_EQ(Listener(form)->accessibleDescription(), "at 186, 228, turned 0.00 degrees");
    Press(Qt::Key_Right);
    Press(Qt::Key_PageDown);
    EXPECT_EQ(Listener(form)->accessibleDescription(), "at 187, 228, turned 359.50 degrees");
    EXPECT_EQ(Speakers(form)->accessibleDescription(), "at 183, 125, turned 0.00 degrees");
}

// The sound after the mix, from the keys: each row presses keys on a new window and says what the
// output stage then does and what the line below the meters says.
TEST(KeyboardSound, SpaceMuteAndVolumeSetTheOutputStageAndShowBelowTheMeters)
{
    struct Case {
        const char* what;
        std::vector<Qt::Key> keys;
        float gain;
        bool paused;
        const char* state;
    };
    const Case cases[] = {
        {"as it starts", {}, 1.0f, false, ""},
        {"Space pauses", {Qt::Key_Space}, 1.0f, true, "paused"},
        {"Space again goes on", {Qt::Key_Space, Qt::Key_Space}, 1.0f, false, ""},
        {"M mutes", {Qt::Key_M}, 0.0f, false, "muted"},
        {"M again", {Qt::Key_M, Qt::Key_M}, 1.0f, false, ""},
        {"three dB down", {Qt::Key_Minus, Qt::Key_Minus, Qt::Key_Minus}, GainOfDb(-3), false, "-3 dB"},
        {"+ and = both raise", {Qt::Key_Plus, Qt::Key_Equal}, GainOfDb(2), false, "+2 dB"},
        {"muted keeps the volume",
         {Qt::Key_Plus, Qt::Key_M, Qt::Key_Space},
         0.0f,
         true,
         "+1 dB, muted, paused"},
        {"no higher than +12 dB", std::vector<Qt::Key>(20, Qt::Key_Plus), GainOfDb(12), false, "+12 dB"},
        {"no lower than -40 dB", std::vector<Qt::Key>(50, Qt::Key_Minus), GainOfDb(-40), false, "-40 dB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmVortelle form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        for (Qt::Key key : c.keys)
            QTest::keyClick(&form, key);
        EXPECT_EQ(AudioOutputStage().Gain(), c.gain);
        EXPECT_EQ(AudioOutputStage().Paused(), c.paused);
        EXPECT_EQ(form.findChild<LevelMeters*>()->State(), c.state);
    }
    TfrmVortelle form; // a new window starts as the command line says: 0 dB, playing
    EXPECT_EQ(AudioOutputStage().Gain(), 1.0f);
    EXPECT_FALSE(AudioOutputStage().Paused());
}

// The meters lie on the field's top right, beneath the sprites, shown until V hides them.
TEST_F(Keyboard, VShowsAndHidesTheMeters)
{
    const LevelMeters* meters = form.findChild<LevelMeters*>();
    ASSERT_NE(meters, nullptr);
    EXPECT_TRUE(meters->isVisible());
    EXPECT_EQ(meters->geometry().right(), form.width() - 1 - 6);
    EXPECT_EQ(meters->geometry().top(), 6);
    // Beneath every control but the field map (F), which lies beneath them.
    EXPECT_EQ(form.children().indexOf(const_cast<LevelMeters*>(meters)), 1) << "beneath every control";
    EXPECT_EQ(form.children().indexOf(form.findChild<FieldMapView*>()), 0) << "the map beneath the meters";
    for (const QWidget* sprite :
         {static_cast<const QWidget*>(Listener(form)), static_cast<const QWidget*>(Speakers(form))})
        EXPECT_FALSE(meters->geometry().intersects(sprite->geometry()));
    Press(Qt::Key_V);
    EXPECT_FALSE(meters->isVisible());
    Press(Qt::Key_V);
    EXPECT_TRUE(meters->isVisible());
}

// The window starts with the scene, the volume and the device that the command line gives; Home
// goes back there.
TEST(WindowStart, TheSceneAndVolumeComeFromTheCommandLineAndHomeGoesBackThere)
{
    QLocale::setDefault(QLocale::c());
    WindowStart start;
    start.speakers = QRect(10, 20, 50, 50);
    start.listener = QRect(300, 200, 45, 45);
    start.srcRot = 90.0f;
    start.camRot = 45.0f;
    start.volumeDb = -6;
    TfrmVortelle form(start);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto check = [&] {
        EXPECT_EQ(Speakers(form)->geometry(), start.speakers);
        EXPECT_EQ(Listener(form)->geometry(), start.listener);
        EXPECT_EQ(Label(form, "lbSrcRot")->text(), "90.00");
        EXPECT_EQ(Label(form, "lbCamRot")->text(), "45.00");
        EXPECT_EQ(Label(form, "lbDistance")->text(), "16.86"); // centres (35, 45) and (322, 222)
    };
    check();
    EXPECT_EQ(AudioOutputStage().Gain(), GainOfDb(-6));
    EXPECT_EQ(form.findChild<LevelMeters*>()->State(), "-6 dB");
    QTest::keyClick(&form, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(&form, Qt::Key_PageUp);
    QTest::keyClick(&form, Qt::Key_Home);
    check();
    QLocale::setDefault(QLocale::system());
}

} // namespace
