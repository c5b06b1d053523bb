// The window's parts that need no window: the sound settings that the keys change, the table of
// its keys, and the choice of its music with the title that goes with it.

#include "app/keyactions.h"
#include "app/keys.h"
#include "app/musicchoice.h"
#include "app/soundsettings.h"
#include "audio/decode/musicfile.h"
#include "audio/mix/outputstage.h"
#include "support/audiofiles.h"
#include "support/qtprinters.h"

#include <QFile>
#include <QKeySequence>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// An action by its number in the enumeration, in a failure's message.
static void PrintTo(KeyAction action, std::ostream* out)
{
    *out << "KeyAction " << static_cast<int>(action);
}

namespace {

// Each row: the volume given at the start, the changes made one after the other, and what the
// output stage is then given and the meters say.
TEST(SoundSettings, VolumeMuteAndPauseGiveTheGainAndTheState)
{
    using Change = SoundSettings (SoundSettings::*)() const;
    const Change louder = &SoundSettings::Louder;
    const Change quieter = &SoundSettings::Quieter;
    const Change mute = &SoundSettings::MuteToggled;
    const Change pause = &SoundSettings::PauseToggled;
    struct Case {
        const char* what;
        int startDb;
        std::vector<Change> changes;
        int volumeDb;
        float gain;
        bool paused;
        const char* state;
    };
    const Case cases[] = {
        {"as it starts", 0, {}, 0, 1.0f, false, ""},
        {"a start above the top is held there", 20, {}, 12, GainOfDb(12), false, "+12 dB"},
        {"a start below the bottom is held there", -99, {}, -40, GainOfDb(-40), false, "-40 dB"},
        {"one down", 0, {quieter}, -1, GainOfDb(-1), false, "-1 dB"},
        {"up and down again", -6, {louder, louder, quieter}, -5, GainOfDb(-5), false, "-5 dB"},
        {"no higher than +12 dB", 11, {louder, louder}, 12, GainOfDb(12), false, "+12 dB"},
        {"no lower than -40 dB", -39, {quieter, quieter}, -40, GainOfDb(-40), false, "-40 dB"},
        {"back from the top", 12, {louder, quieter}, 11, GainOfDb(11), false, "+11 dB"},
        {"muted: silent, the volume kept", -6, {mute}, -6, 0.0f, false, "-6 dB, muted"},
        {"muted and back", -6, {mute, mute}, -6, GainOfDb(-6), false, "-6 dB"},
        {"set while muted, heard once back", 0, {mute, louder, louder, mute}, 2, GainOfDb(2), false, "+2 dB"},
        {"paused, the gain kept", 0, {pause}, 0, 1.0f, true, "paused"},
        {"paused and on again", 0, {pause, pause}, 0, 1.0f, false, ""},
        {"all three", 0, {louder, mute, pause}, 1, 0.0f, true, "+1 dB, muted, paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundSettings sound(c.startDb);
        for (const Change change : c.changes)
            sound = (sound.*change)();
        EXPECT_EQ(sound.VolumeDb(), c.volumeDb);
        EXPECT_EQ(sound.Gain(), c.gain);
        EXPECT_EQ(sound.Paused(), c.paused);
        EXPECT_EQ(sound.State(), c.state);
    }
}

TEST(KeyActions, EachKeyHasItsActionAndOnlyCtrlOWantsAModifier)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        KeyAction action;
    };
    const Case cases[] = {
        {Qt::Key_Left, none, KeyAction::MoveLeft},
        {Qt::Key_Right, shift, KeyAction::MoveRight},
        {Qt::Key_Up, ctrl, KeyAction::MoveUp},
        {Qt::Key_Down, none, KeyAction::MoveDown},
        {Qt::Key_PageUp, none, KeyAction::TurnUp},
        {Qt::Key_PageDown, shift, KeyAction::TurnDown},
        {Qt::Key_Home, none, KeyAction::PutSceneBack},
        {Qt::Key_Space, none, KeyAction::Pause},
        {Qt::Key_M, none, KeyAction::Mute},
        {Qt::Key_Plus, shift, KeyAction::VolumeUp}, // Shift+= on most keyboards
        {Qt::Key_Plus, none, KeyAction::VolumeUp},  // the keypad's
        {Qt::Key_Equal, none, KeyAction::VolumeUp},
        {Qt::Key_Minus, none, KeyAction::VolumeDown},
        {Qt::Key_V, none, KeyAction::ShowMeters},
        {Qt::Key_O, ctrl, KeyAction::OpenMusicFile},
        {Qt::Key_O, ctrl | shift, KeyAction::OpenMusicFile},
        {Qt::Key_O, none, KeyAction::None},
        {Qt::Key_O, shift, KeyAction::None},
        {Qt::Key_F1, none, KeyAction::ShowKeys},
        {Qt::Key_B, none, KeyAction::SwitchMix},
        {Qt::Key_G, none, KeyAction::ShowLens},
        {Qt::Key_Escape, none, KeyAction::HideLens},
        {Qt::Key_1, none, KeyAction::HearLaw1},
        {Qt::Key_3, none, KeyAction::HearLaw3},
        {Qt::Key_5, none, KeyAction::HearLaw5},
        {Qt::Key_6, none, KeyAction::None},
        {Qt::Key_D, none, KeyAction::StepDistanceModel},
        {Qt::Key_N, none, KeyAction::SwitchLoudnessMatch},
        {Qt::Key_Tab, none, KeyAction::None}, // the focus chain's: it chooses the sprite
        {Qt::Key_A, none, KeyAction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        EXPECT_EQ(ActionOfKey(c.key, c.modifiers), c.action);
    }
}

// --help's plain text: in a terminal's fixed-width characters every action starts in one column,
// right of the widest keys, and every row of the table is there with its keys and action.
TEST(KeysText, EachActionStartsInOneColumn)
{
    const QStringList lines = KeysText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const std::span<const KeyHelpRow> rows = KeyHelpRows();
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(rows.size()));
    qsizetype column = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        const QString keys = QString::fromUtf8(rows[i].keys);
        const QString action = QString::fromUtf8(rows[i].action);
        if (keys.isEmpty()) {
            EXPECT_EQ(lines[i], action);
            continue;
        }
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("  ") + keys + QStringLiteral("  ")));
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral(" ") + action));
        const qsizetype at = lines[i].size() - action.size();
        if (column < 0)
            column = at;
        EXPECT_EQ(at, column);
    }
}

// The number keys choose the laws in their order, 1 the exact mix and 2 the binaural one.
TEST(KeyActions, TheNumberKeysChooseTheLawsInTheirOrder)
{
    const Qt::Key keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5};
    ASSERT_EQ(std::size(keys), std::size(kLaws));
    for (std::size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(LawOfAction(ActionOfKey(keys[i], Qt::NoModifier)), kLaws[i]) << i + 1;
    EXPECT_EQ(kLaws[0], Law::Exact);
    EXPECT_EQ(kLaws[1], Law::Binaural);
    EXPECT_EQ(LawOfAction(KeyAction::SwitchMix), std::nullopt);
}

TEST(KeyActions, ShiftMakesAStepOfTen)
{
    EXPECT_EQ(KeyStep(Qt::NoModifier), 1);
    EXPECT_EQ(KeyStep(Qt::ControlModifier), 1);
    EXPECT_EQ(KeyStep(Qt::ShiftModifier), 10);
    EXPECT_EQ(KeyStep(Qt::ShiftModifier | Qt::ControlModifier), 10);
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

// The built-in module with another title: a module that is not the built-in one.
QByteArray ModuleTitled(const QByteArray& title)
{
    QByteArray module = EmbeddedMusic();
    module.replace(0, 28, title.leftJustified(28, '\0'));
    return module;
}

// What the playback gets from a choice's music, and what it is told on the way.
struct Played {
    Playback::Music music;
    std::vector<std::string> told;
};

Played Play(MusicChoice& choice)
{
    Played played;
    played.music = choice.Music()([&played](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            played.told.emplace_back(e.what());
        }
    });
    return played;
}

// Each row: the file that the command line names, what the title says until the playback has read
// it and after, and what plays.
TEST(MusicChoice, TheCommandLinesFileOrTheBuiltInMusicPlaysAndTheTitleSaysWhich)
{
    QTemporaryDir dir;
    const QByteArray module = ModuleTitled("Night Train");
    const QString modulePath = WriteFile(dir, "train.s3m", module);
    const QString tonePath = dir.filePath("tone.flac");
    ASSERT_TRUE(WriteToneFile(tonePath, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5));
    const QString emptyPath = WriteFile(dir, "empty.s3m", {});
    struct Case {
        const char* what;
        QString file;
        const char* titleBefore;
        const char* titleAfter;
        QByteArray bytes; // of the module that plays; empty for an audio file, read as it plays
        bool refused;     // the user is told that the file cannot serve
    };
    const Case cases[] = {
        {"no file", {}, "", "", EmbeddedMusic(), false},
        {"a module with a title", modulePath, "train.s3m", "Night Train", module, false},
        {"an audio file without one", tonePath, "tone.flac", "tone.flac", {}, false},
        {"a file that cannot serve", emptyPath, "empty.s3m", "", EmbeddedMusic(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MusicChoice choice(c.file);
        EXPECT_EQ(choice.File(), c.file);
        EXPECT_EQ(choice.Folder(), c.file.isEmpty() ? QString() : dir.path());
        EXPECT_EQ(choice.PieceTitle(), c.titleBefore);

        const Played played = Play(choice);
        EXPECT_EQ(played.music.title, c.titleAfter);
        EXPECT_EQ(played.music.source.bytes, c.bytes);
        EXPECT_EQ(played.music.source.file != nullptr, c.bytes.isEmpty());
        ASSERT_EQ(played.told.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_NE(played.told[0].find('"' + emptyPath.toStdString() + "\": it is empty"),
                      std::string::npos)
                << played.told[0];
            EXPECT_TRUE(played.told[0].ends_with(". The built-in music plays instead")) << played.told[0];
        }
    }
}

// A file chosen in the window is read and checked there: it plays from the next playback on, as it
// was read, and the title is its own at once; a file that cannot serve changes nothing.
TEST(MusicChoice, AChosenFileIsReadAtOnceARefusedOneChangesNothing)
{
    QTemporaryDir dir;
    const QString tonePath = dir.filePath("tone.flac");
    ASSERT_TRUE(WriteToneFile(tonePath, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.5));
    const QByteArray module = ModuleTitled("Night Train");
    QTemporaryDir other;
    const QString modulePath = WriteFile(other, "train.s3m", module);
    const QString emptyPath = WriteFile(other, "empty.s3m", {});

    MusicChoice choice(tonePath);
    EXPECT_THROW(choice.Choose(emptyPath), MusicFileError);
    EXPECT_EQ(choice.File(), tonePath);
    EXPECT_EQ(choice.Folder(), dir.path());
    EXPECT_EQ(choice.PieceTitle(), "tone.flac");

    choice.Choose(modulePath);
    EXPECT_EQ(choice.File(), modulePath);
    EXPECT_EQ(choice.Folder(), other.path());
    EXPECT_EQ(choice.PieceTitle(), "Night Train");
    ASSERT_TRUE(QFile::remove(modulePath));
    const Played played = Play(choice);
    EXPECT_EQ(played.music.source.bytes, module) << "the file was not what Choose read";
    EXPECT_EQ(played.music.title, "Night Train");
    EXPECT_TRUE(played.told.empty());
}

TEST(MusicFileFilter, ListsTheExtensionsThenAnyFile)
{
    EXPECT_EQ(MusicFileFilter({"it", "mod", "wav"}), "Music (*.it *.mod *.wav);;All files (*)");
}

} // namespace
