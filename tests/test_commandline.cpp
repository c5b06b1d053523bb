// The command line: what it asks for, what it refuses, and how the program answers it.

#include "app/commandline.h"
#include "app/storedlayout.h"
#include "audio/mix/mixgains.h"
#include "audio/mix/panlaws.h"
#include "scene/measure.h"
#include "support/badmusicfiles.h"
#include "support/qtprinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// ParseCommandLine is called directly here, so nothing is started, opened or written. Each group
// feeds it one argument list and compares the fields of the CommandLine it returns. A refusal
// would surface as an exception and fail the test, so each line below also pins that its
// combination of options is accepted.
TEST(CommandLine, ParsesWhatItShould)
{
    EXPECT_EQ(ParseCommandLine({}).mode, CommandLine::Mode::Window);
    EXPECT_EQ(ParseCommandLine({"tune.xm"}).musicFile, "tune.xm");
    EXPECT_EQ(ParseCommandLine({"--help"}).mode, CommandLine::Mode::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).mode, CommandLine::Mode::Version);

    // Both ways of giving a value are mixed on purpose: "--seconds=2.5" in one word and "--module
    // m.s3m" in two. "--src-rot -90" shows that a next argument starting with a dash still counts
    // as a value when it is a number.
    const CommandLine render =
        ParseCommandLine({"--render", "out.wav", "--seconds=2.5", "--module", "m.s3m", "--src-pos", "0,0",
                          "--cam-pos=366,259", "--src-rot", "-90", "--cam-rot", "12.5"});
    EXPECT_EQ(render.mode, CommandLine::Mode::Render);
    EXPECT_EQ(render.render.output, "out.wav");
    EXPECT_EQ(render.render.seconds, 2.5);
    EXPECT_EQ(render.render.module, "m.s3m");
    // The options give only the top left corner; the sizes are fixed at 50 by 50 for the speakers
    // and 45 by 45 for the listener.
    EXPECT_EQ(render.render.speakers, QRect(0, 0, 50, 50));
    // 366,259 is the last corner that is accepted: 366 + 45 = 411 and 259 + 45 = 304, the size of
    // the field. The refusals below try 367.
    EXPECT_EQ(render.render.listener, QRect(366, 259, 45, 45));
    // The parser keeps the angle as it was typed. Folding into [0, 360), which turns -90 into 270,
    // belongs to a later stage, so a fold added to the parser would break this line.
    EXPECT_EQ(render.render.srcRot, -90.0f);
    EXPECT_EQ(render.render.camRot, 12.5f);
    EXPECT_FALSE(render.render.binaural);
    EXPECT_TRUE(ParseCommandLine({"--render", "out.wav", "--binaural"}).render.binaural);
    // --music and --module fill the same field, which is why giving both counts as giving one
    // option twice.
    EXPECT_EQ(ParseCommandLine({"--render", "o.wav", "--music=song.flac"}).render.module, "song.flac");

    // What is heard: in the window and a rendering alike; --binaural is --law binaural.
    struct MixCase {
        // The options under test alone, without a mode, so that the loop can put --render or
        // --gains in front of them.
        QStringList arguments;
        MixChoice mix;
    };
    const MixCase mixes[] = {
        {{}, MixChoice{}},
        {{"--law", "binaural"}, MixChoice{Law::Binaural}},
        {{"--law=constant-power"}, MixChoice{Law::ConstantPower, DistanceModel::Inverse, true}},
        {{"--law", "compromise-4.5db", "--distance-model", "exponential"},
         MixChoice{Law::Compromise, DistanceModel::Exponential, true}},
        {{"--law", "linear-6db", "--distance-model=linear", "--no-loudness-match"},
         MixChoice{Law::Linear, DistanceModel::Linear, false}},
    };
    // Each choice is parsed three times: for the window, for a rendering and for --gains. The
    // first two must yield the whole MixChoice, the third the law.
    for (const MixCase& c : mixes) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_TRUE(ParseCommandLine(c.arguments).mix == c.mix);
        // The output name is there because --render needs a value; the mix then lands in
        // render.mix and not in the window's mix.
        const CommandLine rendering = ParseCommandLine(QStringList{"--render", "o.wav"} + c.arguments);
        EXPECT_TRUE(rendering.render.mix == c.mix);
        // mid(0, 2) keeps at most the first two arguments, so each list in the table must start
        // with its law. The last case shrinks to "--law linear-6db"; its --no-loudness-match would
        // be refused with --gains. With the model cut off, the law is all that can be compared.
        EXPECT_TRUE(ParseCommandLine(QStringList{"--gains"} + c.arguments.mid(0, 2)).mix.law == c.mix.law);
    }
    EXPECT_TRUE(ParseCommandLine({"--render", "o.wav", "--binaural"}).render.mix == MixChoice{Law::Binaural});
    // The window starts as asked, whatever the keys make of it later: a model or an unmatched
    // loudness for the laws to come.
    const CommandLine startMix = ParseCommandLine({"--distance-model", "linear", "--no-loudness-match"});
    // The exact mix with a distance model is accepted for the window, where the law can still
    // change. With --render the same pair is refused, because a rendering keeps its law to the
    // end.
    EXPECT_TRUE(startMix.mix == (MixChoice{Law::Exact, DistanceModel::Linear, false}));
    EXPECT_EQ(ParseCommandLine({"--law", "list"}).mode, CommandLine::Mode::ListLaws);
    EXPECT_EQ(ParseCommandLine({"--distance-model=list"}).mode, CommandLine::Mode::ListDistanceModels);

    const CommandLine defaults = ParseCommandLine({"--render", "out.wav"});
    // Without scene options a rendering starts from the same places as the window does; the checks
    // on plain further down repeat these numbers.
    EXPECT_EQ(defaults.render.speakers, QRect(183, 125, 50, 50));
    EXPECT_EQ(defaults.render.listener, QRect(186, 228, 45, 45));
    // An unset optional stands for the length of the music itself, so no number of seconds has to
    // be reserved for that meaning.
    EXPECT_FALSE(defaults.render.seconds.has_value()) << "not the music once through";
    EXPECT_EQ(defaults.render.module, "");
    EXPECT_FALSE(defaults.render.replace);

    // A value after "=" may start with "-"; a negative number may also be the next argument, and
    // "-" is standard output.
    const CommandLine negative = ParseCommandLine(
        {"--render=-", "--src-rot=-90", "--cam-rot", "-.5", "--seconds", "3", "--module=-tune.it"});
    EXPECT_EQ(negative.render.output, "-");
    EXPECT_EQ(negative.render.srcRot, -90.0f);
    // "-.5" has neither a digit after the dash nor an "=", and must still be read as a number, not
    // as an unknown option.
    EXPECT_EQ(negative.render.camRot, -0.5f);
    EXPECT_EQ(negative.render.seconds, 3.0);
    // A file name starting with a dash gets through because it follows "=". As a separate argument
    // it would be taken for an option and refused.
    EXPECT_EQ(negative.render.module, "-tune.it");
    EXPECT_EQ(ParseCommandLine({"--render", "-", "--seconds", "1"}).render.output, "-");
    EXPECT_EQ(ParseCommandLine({"-h"}).mode, CommandLine::Mode::Help);
    // The help is shown whatever else the line asks for; a flag given twice is harmless.
    EXPECT_EQ(ParseCommandLine({"--render", "a.wav", "--volume", "3", "--help"}).mode,
              CommandLine::Mode::Help);
    // Repeating --force is allowed because it cannot contradict itself. Options with a value are
    // refused when repeated, even with the same value, as "--cam-rot 1 --cam-rot 1" in the next
    // test shows.
    EXPECT_TRUE(ParseCommandLine({"--render", "a.wav", "--force", "--force"}).render.replace);
    // At 44100 samples a second, 0.0000114 s is 0.503 of a sample and rounds up to one. The
    // refused 0.00001 s is 0.441 of a sample and would round to none.
    EXPECT_EQ(ParseCommandLine({"--render", "o.wav", "--seconds", "0.0000114"}).render.seconds, 0.0000114)
        << "half a sample and a little more: one frame";

    // The window starts where the scene options put it, at a volume and on a device.
    const CommandLine window =
        ParseCommandLine({"--src-pos", "10,20", "--cam-pos=300,200", "--src-rot", "-45", "--cam-rot", "90",
                          "--volume", "-12", "--device", "USB Headset", "tune.flac"});
    EXPECT_EQ(window.mode, CommandLine::Mode::Window);
    EXPECT_EQ(window.speakers, QRect(10, 20, 50, 50));
    EXPECT_EQ(window.listener, QRect(300, 200, 45, 45));
    EXPECT_EQ(window.srcRot, -45.0f);
    EXPECT_EQ(window.camRot, 90.0f);
    // A volume may be negative and stand as the next argument, like the angles. It is a whole
    // number of decibels, from -40 to 12.
    EXPECT_EQ(window.volumeDb, -12);
    EXPECT_EQ(window.device, "USB Headset");
    EXPECT_EQ(window.musicFile, "tune.flac");
    const CommandLine plain = ParseCommandLine({});
    EXPECT_EQ(plain.speakers, QRect(183, 125, 50, 50));
    EXPECT_EQ(plain.listener, QRect(186, 228, 45, 45));
    EXPECT_EQ(plain.volumeDb, 0);
    EXPECT_EQ(plain.device, "");
    // 12 is the top of the range; the next test refuses 13.
    EXPECT_EQ(ParseCommandLine({"--volume=12"}).volumeDb, 12);
    EXPECT_EQ(ParseCommandLine({"--list-devices"}).mode, CommandLine::Mode::ListDevices);

    // The scene's figures: its options and nothing else; a map file may be replaced.
    const CommandLine gains = ParseCommandLine({"--gains", "--cam-pos", "0,0", "--src-rot=-30"});
    EXPECT_EQ(gains.mode, CommandLine::Mode::Gains);
    // The scene of --gains is kept in the same fields as the window's start, not under render.
    EXPECT_EQ(gains.listener, QRect(0, 0, 45, 45));
    EXPECT_EQ(gains.srcRot, -30.0f);
    const CommandLine map = ParseCommandLine({"--map", "field.PNG", "--force", "--cam-rot", "90"});
    EXPECT_EQ(map.mode, CommandLine::Mode::Map);
    // The capital letters show that the ending is matched without regard to case, and that the
    // name is kept as it was given.
    EXPECT_EQ(map.mapFile, "field.PNG");
    // --force is one option with three targets: render.replace, mapReplace or recordReplace,
    // depending on what the line writes.
    EXPECT_TRUE(map.mapReplace);
    EXPECT_EQ(map.camRot, 90.0f);
    EXPECT_EQ(map.speakers, QRect(183, 125, 50, 50));
    // Standard output has no ending to tell the format by and is still accepted, whereas a name
    // such as m.txt is refused.
    EXPECT_EQ(ParseCommandLine({"--map=-"}).mapFile, "-");
    EXPECT_FALSE(ParseCommandLine({"--map", "f.csv"}).mapReplace);

    // Lessons: recorded and played back in the window, rendered with a table of the gains.
    const CommandLine record = ParseCommandLine({"--record", "l.json", "--force", "--volume", "3"});
    // --record adds to the window and is no mode of its own, so --volume stays valid beside it.
    EXPECT_EQ(record.mode, CommandLine::Mode::Window);
    EXPECT_EQ(record.recordFile, "l.json");
    EXPECT_TRUE(record.recordReplace);
    EXPECT_FALSE(ParseCommandLine({"--record", "l.json"}).recordReplace);
    // A lesson may be played back while another is recorded, so the two options do not exclude
    // each other.
    EXPECT_EQ(ParseCommandLine({"--replay", "l.json", "--record", "m.json"}).replayFile, "l.json");
    EXPECT_EQ(ParseCommandLine({"--abx-log", "trials.csv"}).abxLogFile, "trials.csv");
    const CommandLine replay = ParseCommandLine(
        {"--render", "o.wav", "--replay", "l.json", "--seconds", "9", "--gains-csv", "g.csv"});
    // With a lesson, --seconds is still allowed for a rendering, but --module and the scene
    // options are refused, since the lesson brings its own music and scene.
    EXPECT_EQ(replay.mode, CommandLine::Mode::Render);
    EXPECT_EQ(replay.render.lesson, "l.json");
    EXPECT_EQ(replay.render.gainsCsv, "g.csv");
    EXPECT_EQ(ParseCommandLine({"--render", "o.wav", "--gains-csv", "g.csv"}).render.lesson, "");

    // Qt's own options are the window's: accepted, and their values are no music files.
    const CommandLine qt = ParseCommandLine(
        {"-platform", "offscreen", "-style=fusion", "-reverse", "--display", ":1", "tune.it"});
    // The list covers a value in the next word, a value after "=", a flag without a value, and an
    // option spelled with two dashes. Were "offscreen" or ":1" not consumed as values, they would
    // count as files beside tune.it and the line would be refused.
    EXPECT_EQ(qt.mode, CommandLine::Mode::Window);
    EXPECT_EQ(qt.musicFile, "tune.it");
    // After "--" every word is a file, even one that looks like an option.
    EXPECT_EQ(ParseCommandLine({"--", "--help"}).musicFile, "--help");
    // A lone dash is taken as a file name here, not as an option; for a rendering's --module and
    // --music it is refused.
    EXPECT_EQ(ParseCommandLine({"-"}).musicFile, "-");
}

// Each line must make ParseCommandLine throw a CommandLineError whose text contains the given
// part. Only a part is compared, so the wording around it may change, but the option named and the
// limits quoted may not.
TEST(CommandLine, RefusesWhatItShould)
{
    struct Case {
        QStringList arguments;
        // Short parts such as "between" match many texts. Give enough of the message to show that
        // the line was refused for the reason meant and not by an earlier check.
        const char* message; // a part of it
    };
    // Several rows fix what the message quotes. An option is echoed with the dashes the user
    // typed, so "-render" after "--render" is a repeat but is reported as "-render". The position
    // limits follow from the field of 411 by 304: the speakers, 50 wide and high, may reach
    // 361,254, and the listener, 45 wide and high, 366,259. Where two options clash, the row also
    // fixes which of them is blamed.
    const Case cases[] = {
        {{"--render"}, "--render needs a value"},
        // An option's value is never the next option: no file named "--module" is written.
        {{"--render", "--module", "x.it"}, "--render needs a value, and \"--module\" is taken for an option"},
        {{"--render", "-x.wav"}, "--render=-x.wav"},
        {{"--render", "o.wav", "--module", "--force"}, "--module needs a value"},
        {{"--render", "o.wav", "--seconds", "--force"}, "--seconds needs a value"},
        {{"-platform", "-reverse"}, "-platform needs a value"},
        {{"--render", "o.wav", "--seconds", "-5"}, "--seconds must be above 0"},
        {{"--render", "o.wav", "--src-rot", "-x"}, "--src-rot needs a value"},
        {{"--render", "o.wav", "--module", "-"}, "cannot read standard input"},
        {{"--render", "o.wav", "--music", "-"}, "--music cannot read standard input"},
        {{"--render", "o.wav", "--module", "a.it", "--music", "b.it"}, "--music is given twice"},
        {{"--render", "o.wav", "--module="}, "--module needs the name"},
        {{"--render="}, "--render needs the name"},
        {{"--render", "o.wav", "--force=yes"}, "--force takes no value"},
        {{"--force"}, "--force needs --render"},
        {{"--render", "o.wav", "--seconds", "0"}, "--seconds must be above 0"},
        {{"--render", "o.wav", "--seconds", "3601"}, "at most 3600"},
        {{"--render", "o.wav", "--seconds", "nan"}, "needs a number"},
        {{"--render", "o.wav", "--cam-pos", "367,0"}, "LEFT 0 to 366, TOP 0 to 259"},
        {{"--render", "o.wav", "--src-pos", "0,255"}, "LEFT 0 to 361, TOP 0 to 254"},
        {{"--render", "o.wav", "--src-pos", "-1,0"}, "inside the window"},
        {{"--render", "o.wav", "--src-pos", "1;2"}, "LEFT,TOP"},
        {{"--render", "o.wav", "--cam-rot", "1e9"}, "between"},
        {{"--render", "o.wav", "tune.s3m"}, "give the music with --music"},
        {{"--seconds", "3"}, "--seconds needs --render"},
        {{"--binaural"}, "--binaural needs --render"},
        {{"--module", "m.s3m", "tune.xm"}, "--module needs --render"},
        {{"--render", "o.wav", "--binaural=yes"}, "--binaural takes no value"},
        {{"a.s3m", "b.s3m"}, "at most one"},
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"-frobnicate=1"}, "unknown option \"-frobnicate\""},
        {{"--", "a.s3m", "b.s3m"}, "at most one"},
        {{"--volume", "13"}, "from -40 to 12"},
        {{"--volume", "-41"}, "from -40 to 12"},
        {{"--volume", "1.5"}, "whole decibels"},
        {{"--volume", "loud"}, "whole decibels"},
        {{"--render", "o.wav", "--volume", "-6"}, "--volume is for the window"},
        {{"--render", "o.wav", "--device", "hw"}, "--device is for the window"},
        {{"--device="}, "--device needs the name"},
        {{"--cam-pos", "400,0"}, "inside the window"},
        {{"--list-devices=all"}, "takes no value"},
        // Nothing that cannot be meant: an empty rendering, an option given twice (which value?),
        // options that contradict each other or do nothing where they are given.
        {{"--render", "o.wav", "--seconds", "0.00001"}, "at least one sample, 1/44100 of a second"},
        {{"--render", "o.wav", "--seconds", "1e-300"}, "at least one sample"},
        {{"--render", "a.wav", "--render", "b.wav"}, "--render is given twice"},
        {{"--render=a.wav", "-render", "a.wav"}, "-render is given twice"},
        {{"--render", "o.wav", "--seconds", "1", "--seconds=2"}, "--seconds is given twice"},
        {{"--render", "o.wav", "--module", "a.it", "--module", "b.it"}, "--module is given twice"},
        {{"--src-pos", "0,0", "--src-pos", "10,10"}, "--src-pos is given twice"},
        {{"--cam-rot", "1", "--cam-rot", "1"}, "--cam-rot is given twice"},
        {{"--volume", "1", "--volume", "2"}, "--volume is given twice"},
        {{"--device", "a", "--device=b"}, "--device is given twice"},
        {{"--audio-stats", "a", "--audio-stats", "b"}, "--audio-stats is given twice"},
        {{"-style", "fusion", "-style", "windows"}, "-style is given twice"},
        {{"--render", "o.wav", "--list-devices"}, "--list-devices takes no other option, not --render"},
        {{"--list-devices", "--device", "hw"}, "--list-devices takes no other option, not --device"},
        {{"--list-devices", "tune.xm"}, "--list-devices takes no file"},
        {{"--version", "--render", "o.wav"}, "--version takes no other option, not --render"},
        {{"--version", "--list-devices"}, "takes no other option"},
        {{"--src-rot", "5", "--version"}, "--version takes no other option, not --src-rot"},
        {{"--render", "o.wav", "-platform", "offscreen"}, "-platform is for the window, not for --render"},
        {{"--render", "o.wav", "--audio-stats", "s.txt"}, "--audio-stats is for the window"},
        {{"--render", "o.wav", "-reverse"}, "-reverse is for the window"},
        {{"--render", "-", "--force"}, "--force replaces a file"},
        {{"--audio-stats="}, "--audio-stats needs the name"},
        {{"--gains", "--render", "o.wav"}, "--render does nothing with --gains"},
        {{"--render", "o.wav", "--map", "m.csv"}, "--render does nothing with --map"},
        {{"--gains", "--map", "m.csv"}, "--map does nothing with --gains"},
        {{"--gains", "--force"}, "--force does nothing with --gains"},
        {{"--gains", "--volume", "3"}, "--volume does nothing with --gains"},
        {{"--map", "m.png", "--binaural"}, "--binaural does nothing with --map"},
        {{"--map", "m.png", "-platform", "offscreen"}, "-platform does nothing with --map"},
        {{"--gains", "tune.xm"}, "--gains takes no music file"},
        {{"--gains", "--gains=1"}, "--gains takes no value"},
        {{"--map"}, "--map needs a value"},
        {{"--map", "m.txt"}, "a name ending in .png"},
        {{"--map="}, "a name ending in .png"},
        {{"--map", "-", "--force"}, "--force replaces a file"},
        {{"--map", "a.csv", "--map", "b.csv"}, "--map is given twice"},
        {{"--gains", "--version"}, "--version takes no other option"},
        {{"--replay", "l.json", "--src-pos", "0,0"}, "--src-pos does nothing with --replay"},
        {{"--replay", "l.json", "tune.it"}, "--replay plays the lesson's music"},
        {{"--render", "o.wav", "--replay", "l.json", "--module", "m.it"},
         "--module does nothing with --replay"},
        {{"--render", "o.wav", "--replay", "l.json", "--binaural"}, "--binaural does nothing with --replay"},
        {{"--replay", "l.json", "--volume", "3"}, "--volume does nothing with --replay"},
        {{"--render", "o.wav", "--record", "l.json"}, "--record is for the window"},
        {{"--gains", "--replay", "l.json"}, "--replay does nothing with --gains"},
        {{"--record", "-"}, "--record needs the name"},
        {{"--abx-log", "-"}, "--abx-log needs the name"},
        {{"--render", "o.wav", "--abx-log", "t.csv"}, "--abx-log is for the window"},
        {{"--force"}, "--force needs --render"},
        {{"--gains-csv", "g.csv"}, "--gains-csv needs --render"},
        {{"--render", "o.wav", "--gains-csv=-"}, "--gains-csv needs the name"},
        {{"--law", "stereo"},
         "--law takes one of exact, binaural, constant-power, compromise-4.5db, linear-6db"},
        {{"--law", "Exact"}, "not \"Exact\""},
        {{"--law="}, "--law takes one of"},
        {{"--distance-model", "inverse-clamped"},
         "--distance-model takes one of inverse, linear, exponential"},
        {{"--law", "exact", "--law", "binaural"}, "--law is given twice"},
        {{"--law", "list", "--render", "o.wav"}, "--law list takes no other option, not --render"},
        {{"--distance-model", "list", "tune.xm"}, "--distance-model list takes no file"},
        {{"--render", "o.wav", "--binaural", "--law", "binaural"}, "--binaural is --law binaural"},
        {{"--render", "o.wav", "--distance-model", "linear"}, "--distance-model does nothing with --render"},
        {{"--render", "o.wav", "--law", "binaural", "--distance-model", "linear"}, "but for a pan law"},
        {{"--render", "o.wav", "--no-loudness-match"}, "does nothing with --render and the exact mix"},
        {{"--gains", "--law", "linear-6db", "--no-loudness-match"},
         "--no-loudness-match does nothing with --gains"},
        {{"--gains", "--distance-model", "linear"}, "--distance-model does nothing with --gains"},
        {{"--map", "m.png", "--law", "linear-6db"}, "--law does nothing with --map"},
        {{"--no-loudness-match=yes"}, "takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        try {
            // The result is dropped on purpose, for the call is expected not to return.
            ParseCommandLine(c.arguments);
            // Reached only when nothing was thrown. ADD_FAILURE does not end the test, so the
            // remaining rows still run, and SCOPED_TRACE adds the arguments of this one to the
            // report.
            ADD_FAILURE() << "accepted";
        } catch (const CommandLineError& error) {
            // find gives npos when the part is absent; the whole message is then printed, to show
            // what was said instead.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// What one run of the program leaves behind, both streams being read in full after it has ended.
struct Outcome {
    // The tests expect 0 for success, 2 for a command line that is refused and 1 for work that
    // failed after the line was accepted.
    int exitCode;
    QString out;
    QString err;
};

// Runs the program (the build's own, or `program`); `withoutDisplay` takes away every way to a
// window system.
Outcome RunVortelle(const QStringList& arguments, bool withoutDisplay = false,
                    const QString& program = QStringLiteral(VORTELLE_EXECUTABLE))
{
    // QProcess hands over the arguments as a list without a shell, so spaces, quotes and empty
    // words reach the program unchanged.
    QProcess process;
    if (withoutDisplay) {
        // An environment set on a QProcess replaces the inherited one, so the copy starts from the
        // complete system environment and loses just the three variables. Starting from an empty
        // one would also take away settings the program may need for other things.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, because it could name a platform such as offscreen, with which
        // a window opens without any display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(environment);
    }
    process.start(program, arguments);
    // Blocks until the program ends, for at most 30 seconds. QProcess gathers the output
    // meanwhile, so a long one, like the map's more than 120000 rows, does not stall the program
    // on a full pipe.
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Here the built program itself is run, which covers what the parser tests cannot: the exit code,
// the "vortelle: " prefix, the single line on standard error and the files left or not left on
// disk.
TEST(CommandLine, TheProgramAnswersWithOneLineAndAnExitCode)
{
    QTemporaryDir dir;
    // A file that exists but does not begin like a log of the blind test, for the --abx-log row at
    // the end of the table.
    QFile notALog(dir.filePath("notes.csv"));
    ASSERT_TRUE(notALog.open(QIODevice::WriteOnly));
    notALog.write("shopping,list\n");
    // Closing flushes the line to disk before the program opens the file.
    notALog.close();
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* err; // a part of the one line on standard error; empty for none
    };
    // The exit codes separate two stages. "--seconds 0.00001" fails in the parser and gives 2; a
    // directory that does not exist is noticed only when writing and gives 1. The --record row
    // names the program's own executable because that file is sure to exist, and a refusal leaves
    // it as it is.
    const Case cases[] = {
        {{"--bogus"}, 2, "unknown option \"--bogus\""},
        {{"-platform", "offscreen", "--seconds", "1"}, 2, "--seconds needs --render"},
        {{"--render", dir.filePath("empty.wav"), "--seconds", "0.00001"}, 2, "at least one sample"},
        {{"--render", dir.filePath("listed.wav"), "--list-devices"},
         2,
         "--list-devices takes no other option"},
        // A long value is echoed shortened, saying how long it was.
        {{"--" + QString(10000, 'x')}, 2, "unknown option \"--xxxxxxxxxx"},
        {{"--render", dir.filePath("long.wav"), "--module", QString(10000, 'm')},
         1,
         "mmm...\" (10000 bytes)"},
        {{"--render", dir.filePath("no/such/dir/a.wav"), "--seconds", "0.1"}, 1, "Cannot write"},
        {{"--render", dir.filePath("a.wav"), "--seconds", "0.1"}, 0, ""},
        {{"--volume", "20"}, 2, "--volume needs whole decibels"},
        {{"--gains", "--seconds", "1"}, 2, "--seconds does nothing with --gains"},
        {{"--map", dir.filePath("no/such/dir/m.csv")}, 1, "Cannot write"},
        // A lesson that cannot be read plays nothing, in the window or a render.
        {{"--replay", dir.filePath("no-lesson.json")}, 1, "Cannot read the lesson"},
        {{"--render", dir.filePath("lesson.wav"), "--replay", dir.filePath("no-lesson.json")},
         1,
         "Cannot read the lesson"},
        {{"--record", QStringLiteral(VORTELLE_EXECUTABLE)}, 1, "exists already (--force replaces it)"},
        // The blind test's log is opened before the window: one that is not such a log is refused.
        {{"--abx-log", notALog.fileName()}, 1, "Cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = RunVortelle(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        if (*c.err) {
            EXPECT_TRUE(outcome.err.startsWith("vortelle: ")) << outcome.err.toStdString();
            EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
            // One line break means one line, ended properly; a second message or a warning from a
            // library would make it more.
            EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
            // The rows with 10000 letters would exceed this limit by far if the value were echoed
            // whole.
            EXPECT_LT(outcome.err.size(), 300) << outcome.err.toStdString();
        } else {
            EXPECT_EQ(outcome.err, "");
        }
    }
    // These names belong to runs that were refused or failed, so none may have left a file behind.
    // a.wav is not among them, since its rendering succeeds.
    for (const char* name : {"empty.wav", "listed.wav", "long.wav", "lesson.wav"})
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name))) << name;

    // The helper puts unusable music files into the directory and tells, for each, its path and
    // the reason the message must give.
    for (const BadMusicFile& bad : MakeBadMusicFiles(dir)) {
        SCOPED_TRACE(bad.what.toStdString());
        const Outcome outcome = RunVortelle({"--render", dir.filePath("b.wav"), "--module", bad.path});
        EXPECT_EQ(outcome.exitCode, 1);
        // The path must appear in full and in quotes, so the user can see which file was meant.
        EXPECT_TRUE(outcome.err.contains('"' + bad.path + '"')) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(bad.why)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    }

    // Without a window system the window cannot open; the rest needs none.
    const Outcome noDisplay = RunVortelle({}, true);
    EXPECT_EQ(noDisplay.exitCode, 1);
    EXPECT_TRUE(noDisplay.err.startsWith("vortelle: ")) << noDisplay.err.toStdString();
    // The message must mention --render, the way to use the program that works without a window.
    EXPECT_TRUE(noDisplay.err.contains("--render")) << noDisplay.err.toStdString();
    EXPECT_EQ(noDisplay.err.count('\n'), 1) << noDisplay.err.toStdString();
    for (const QStringList& arguments :
         {QStringList{"--help"}, QStringList{"--version"},
          QStringList{"--render", dir.filePath("d.wav"), "--seconds", "0.1"}}) {
        // --help, --version and a rendering must succeed in the environment in which the window
        // has just failed, so none of them may depend on a connection to a display.
        EXPECT_EQ(RunVortelle(arguments, true).exitCode, 0) << arguments.join(' ').toStdString();
    }

    const Outcome help = RunVortelle({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // An option added to the parser is not noticed by this list; it has to be added here for its
    // help text to be checked.
    for (const char* option :
         {"--render", "--force", "--seconds", "--module", "--src-pos", "--cam-pos", "--src-rot", "--cam-rot",
          "--volume", "--device", "--list-devices", "--version", "--gains", "--map"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    // SDL's dummy driver (CTest's choice for the tests) has one output device.
    const Outcome devices = RunVortelle({"--list-devices"});
    EXPECT_EQ(devices.exitCode, 0);
    EXPECT_EQ(devices.out, "System audio output device\n");
    // The names, one a line, in their order: what --law and --distance-model take.
    const Outcome laws = RunVortelle({"--law", "list"}, true);
    EXPECT_EQ(laws.exitCode, 0);
    // The whole output is compared, so a heading, a changed order or a further name would fail,
    // and so would a name differing from what --law accepts.
    EXPECT_EQ(laws.out, "exact\nbinaural\nconstant-power\ncompromise-4.5db\nlinear-6db\n");
    const Outcome models = RunVortelle({"--distance-model=list"}, true);
    EXPECT_EQ(models.exitCode, 0);
    EXPECT_EQ(models.out, "inverse\nlinear\nexponential\n");
    for (const char* option : {"--law", "--distance-model", "--no-loudness-match"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    const Outcome version = RunVortelle({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // VORTELLE_VERSION is a string literal from the build and is joined to its neighbours at
    // compile time.
    EXPECT_EQ(version.out, "vortelle " VORTELLE_VERSION "\n");
}

// The decoders are a module found beside the program (audio/decode/decodersmodule.h): a program
// without it says why, and a render that cannot decode the music writes nothing.
TEST(CommandLine, WithoutItsDecodersModuleTheProgramSaysWhyAndWritesNothing)
{
    QTemporaryDir dir;
    // The program gets a directory of its own in which no module lies, as the modules are looked
    // for relative to the program.
    ASSERT_TRUE(QDir(dir.path()).mkdir("bin"));
    const QString copy = dir.filePath("bin/vortelle");
    // QFile::copy carries the permissions over as well, so the copy can be run.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELLE_EXECUTABLE), copy));
    const Outcome outcome =
        RunVortelle({"--render", dir.filePath("out.wav"), "--seconds", "0.1"}, true, copy);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.contains("vortelle: cannot open the music decoders' module: "))
        << outcome.err.toStdString();
    // The message names the module's file, so the user knows what is absent.
    EXPECT_TRUE(outcome.err.contains("vortelle-decoders.so")) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains("The built-in music cannot be decoded")) << outcome.err.toStdString();
    // The name must not exist at all; even an empty out.wav would fail here.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.wav")));
}

// OpenAL Soft is reached through a module found beside the program too (audio/mix/binauralrenderer.h):
// without it, a binaural render says why and writes nothing.
TEST(CommandLine, WithoutItsBinauralModuleABinauralRenderSaysWhyAndWritesNothing)
{
    QTemporaryDir dir;
    const QDir built = QFileInfo(QStringLiteral(VORTELLE_EXECUTABLE)).dir();
    // The module's place relative to the program is computed rather than assumed, since the build
    // may put it in another directory. If it were "../lib/x.so", the copy would go to lib beside
    // bin, still inside the temporary directory.
    const QString decoders = built.relativeFilePath(QStringLiteral(VORTELLE_DECODERS_MODULE_FILE));
    const QDir bin(dir.filePath("bin"));
    ASSERT_TRUE(bin.mkpath(QFileInfo(bin.filePath(decoders)).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELLE_EXECUTABLE), bin.filePath("vortelle")));
    // The decoders come along this time and the binaural module does not, so that one is the sole
    // difference under test.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORTELLE_DECODERS_MODULE_FILE), bin.filePath(decoders)));

    // A plain rendering comes first as a control. It proves that the copied program starts and
    // finds its decoders, so the failure that follows can be put down to the binaural module.
    const Outcome plain = RunVortelle({"--render", dir.filePath("plain.wav"), "--seconds", "0.1"}, true,
                                      bin.filePath("vortelle"));
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    const Outcome binaural =
        RunVortelle({"--render", dir.filePath("binaural.wav"), "--seconds", "0.1", "--binaural"}, true,
                    bin.filePath("vortelle"));
    EXPECT_EQ(binaural.exitCode, 1);
    EXPECT_TRUE(binaural.err.contains(
        "The binaural mix is not available: the program's binaural module cannot be opened ("))
        << binaural.err.toStdString();
    EXPECT_TRUE(binaural.err.contains("vortelle-binaural.so")) << binaural.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("binaural.wav")));
}

// --gains through the program: one JSON object with the figures of the scene the options give.
QJsonObject GainsOf(const QStringList& scene)
{
    // Run without a display, which also shows that --gains needs no window system.
    const Outcome outcome = RunVortelle(QStringList{"--gains"} + scene, true);
    // EXPECT and not ASSERT, because googletest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(outcome.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << outcome.out.toStdString();
    // If the text was no valid JSON this is an empty object, and the callers' checks then fail on
    // absent keys instead of crashing.
    return json.object();
}

// The figures are computed a second time inside the test, with MeasureScene and DescribeMix, and
// must equal what the program printed, without a tolerance. That holds only if the JSON carries
// enough digits for each number to read back as the same value.
TEST(CommandLine, GainsArePrintedAsJsonThatReadsBackExactly)
{
    const QJsonObject near =
        GainsOf({"--src-pos", "100,100", "--cam-pos=110,150", "--src-rot", "-30", "--cam-rot", "400"});
    // The scene as a rendering sets it: the angles folded into [0, 360).
    SceneValues scene{40.0f, 330.0f, 0.0f, 0.0f};
    // The measurement goes from centre to centre, with halves rounded down: the speakers at 100 +
    // 25 = 125 both ways, the listener at 110 + 22 = 132 and 150 + 22 = 172. The 40 degrees are
    // the 400 given, less one full turn.
    const Measurement measured = MeasureScene(QPoint(125, 125), QPoint(132, 172), 40.0f);
    scene.distance = measured.Distance;
    scene.relAngle = measured.RelAngle;
    const SceneMixFigures expected = DescribeMix(scene);
    // The keys are part of the program's output, so renaming one breaks whoever reads the JSON.
    // The angles are written as folded numbers, 330 for the -30 given, and not as they were typed.
    const struct {
        const char* key;
        double value;
        bool isFloat; // what the model keeps in a float: its shortest text reads back as that float
    } numbers[] = {
        {"src_rot", 330.0, true},
        {"cam_rot", 40.0, true},
        {"orientation_difference", expected.stages.orientationDifference, true},
        {"distance", expected.scene.distance, true},
        {"relative_angle", expected.scene.relAngle, true},
        {"orientation_pass", expected.stages.pass, true},
        {"floored_distance", expected.stages.flooredDistance, true},
        {"width_factor", expected.stages.width, true},
        {"level_divisor", expected.stages.levelDivisor, true},
        {"bearing_t", expected.stages.bearingT, true},
        {"pan_amount", 1.0 - expected.stages.bearingT, false},
        {"left_from_left", expected.gains.leftFromLeft, false},
        {"left_from_right", expected.gains.leftFromRight, false},
        {"right_from_left", expected.gains.rightFromLeft, false},
        {"right_from_right", expected.gains.rightFromRight, false},
        {"balance_db", expected.balanceDb, false},
        {"level_db", expected.levelDb, false},
    };
    for (const auto& number : numbers) {
        SCOPED_TRACE(number.key);
        ASSERT_TRUE(near.value(number.key).isDouble());
        const double read = near.value(number.key).toDouble();
        // A float's shortest text, such as 0.1, reads back as a double that differs from the float
        // widened to double (0.10000000149...). Both sides are narrowed to float, where they are
        // equal again; the figures held in doubles are compared directly.
        if (number.isFloat)
            EXPECT_EQ(static_cast<float>(read), static_cast<float>(number.value));
        else
            EXPECT_EQ(read, number.value);
    }
    EXPECT_TRUE(near.value("distance_stage").toBool());
    EXPECT_EQ(near.value("pan_rightward").toBool(), expected.stages.rightward);
    // This guards the choice of scene: if the positions were changed so that the width is not
    // above 1, the comparison would no longer cover that branch.
    EXPECT_GT(expected.stages.width, 1.0f) << "a scene of the near branch";

    // On each other: the distance stage is skipped, and its values are null.
    const QJsonObject together = GainsOf({"--src-pos", "100,100", "--cam-pos", "103,103"});
    // Both centres are at 125,125, since 100 + 25 equals 103 + 22. The default of -1 makes an
    // absent key fail instead of passing as 0; the default of true below does the same for the
    // flag.
    EXPECT_EQ(together.value("distance").toDouble(-1.0), 0.0);
    EXPECT_FALSE(together.value("distance_stage").toBool(true));
    // isNull is false for an absent key, so the key must be there and hold null.
    EXPECT_TRUE(together.value("width_factor").isNull());
    // With both angles left out and the distance 0, the level must be that of a SceneValues with
    // its defaults.
    EXPECT_EQ(together.value("level_db").toDouble(), DescribeMix(SceneValues{}).levelDb);

    // The law chosen, with its own gains: a pan law's from LawGains, the exact mix's its own, none
    // for the binaural mix.
    const QStringList place{"--src-pos", "100,100", "--cam-pos=110,150", "--src-rot", "-30",
                            "--cam-rot", "400"};
    EXPECT_EQ(near.value("law").toString(), "exact");
    EXPECT_TRUE(near.value("distance_model").isNull());
    // For the exact mix the law's level is the mix's own level, so both keys carry the same
    // number.
    EXPECT_EQ(near.value("law_level_db").toDouble(), expected.levelDb);
    const QJsonObject law =
        GainsOf(place + QStringList{"--law", "compromise-4.5db", "--distance-model", "exponential"});
    EXPECT_EQ(law.value("law").toString(), "compromise-4.5db");
    EXPECT_EQ(law.value("distance_model").toString(), "exponential");
    const std::optional<MixGains> lawGains = LawGains(Law::Compromise, DistanceModel::Exponential, scene);
    // The optional is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(lawGains);
    EXPECT_EQ(law.value("law_left_from_left").toDouble(), lawGains->leftFromLeft);
    EXPECT_EQ(law.value("law_right_from_right").toDouble(), lawGains->rightFromRight);
    EXPECT_EQ(law.value("law_balance_db").toDouble(), BalanceDb(*lawGains));
    EXPECT_EQ(law.value("law_level_db").toDouble(), LevelDb(*lawGains));
    EXPECT_EQ(law.value("level_db").toDouble(), expected.levelDb) << "the exact mix's figures stay";
    // The binaural mix has no four gains to report. Its keys are still present, with null as their
    // value.
    const QJsonObject binaural = GainsOf(place + QStringList{"--law", "binaural"});
    EXPECT_EQ(binaural.value("law").toString(), "binaural");
    EXPECT_TRUE(binaural.value("law_left_from_left").isNull());
    EXPECT_TRUE(binaural.value("law_level_db").isNull());
}

// The map and --gains must agree to the last digit. One map is printed, and for each chosen point
// the program is run again with the listener placed there.
TEST(CommandLine, TheMapsRowsAreTheGainsWithTheListenerThere)
{
    const QStringList scene{"--src-pos", "40,200", "--src-rot", "75", "--cam-rot", "-120"};
    const Outcome csv = RunVortelle(QStringList{"--map", "-"} + scene, true);
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split('\n', Qt::SkipEmptyParts);
    // One heading and a row for each of the 411 by 304 points: 124945 lines. It is an ASSERT
    // because the rows are reached by index further down.
    ASSERT_EQ(lines.size(), 1 + 411 * 304);
    EXPECT_EQ(lines[0], "x,y,balance_db,level_db");
    // The listener's centre on (x, y) is the listener at x - 22, y - 22: the speakers' centre, and
    // points all over the field.
    const QPoint centres[] = {{65, 225}, {22, 22}, {388, 281}, {66, 225}, {200, 100}, {65, 100}, {300, 281}};
    // The centres stay between 22,22 and 388,281, which are the corners 0,0 and 366,259, because
    // --cam-pos refuses anything beyond. 65,225 is the speakers' own centre (40 + 25, 200 + 25),
    // where the distance is 0, and 66,225 is one step beside it.
    for (const QPoint centre : centres) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y()).toStdString());
        // The rows run along x first and then down y, after the heading. For 65,225 the index is 1
        // + 225 * 411 + 65 = 92541.
        const QStringList row = lines[1 + centre.y() * 411 + centre.x()].split(',');
        // Checked before the four columns are read by index.
        ASSERT_EQ(row.size(), 4);
        EXPECT_EQ(row[0].toInt(), centre.x());
        EXPECT_EQ(row[1].toInt(), centre.y());
        const QJsonObject gains = GainsOf(
            scene
            + QStringList{"--cam-pos", QStringLiteral("%1,%2").arg(centre.x() - 22).arg(centre.y() - 22)});
        // Compared without a tolerance: both outputs must be printed precisely enough to read back
        // as the same double.
        EXPECT_EQ(row[2].toDouble(), gains.value("balance_db").toDouble());
        EXPECT_EQ(row[3].toDouble(), gains.value("level_db").toDouble());
    }
}

TEST(CommandLine, TheMapIsWrittenWholeAndReplacedOnlyWithForce)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("field.png");
    const Outcome written = RunVortelle({"--map", png, "--cam-rot", "30"}, true);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    const QImage picture(png);
    // A file that cannot be read as a picture gives a null QImage of size 0 by 0, so this also
    // proves that the PNG is valid.
    EXPECT_EQ(picture.size(), QSize(411, 304));
    // Not a picture of one colour: the balance turns across the field.
    EXPECT_NE(picture.pixel(10, 150), picture.pixel(400, 150));
    // The sprites on it, as in the window: the listener's corner is its own grey.
    EXPECT_EQ(QColor(picture.pixel(kStoredListener.topLeft() + QPoint(1, 1))), kBackgroundGrey);
    // Two pixels above the sprite's top edge the colour must differ, which shows that the grey
    // just found belongs to the sprite and not to the field. No --cam-pos was given, so the
    // listener stands at its default place.
    EXPECT_NE(QColor(picture.pixel(kStoredListener.topLeft() + QPoint(1, -2))), kBackgroundGrey);

    const QString csv = dir.filePath("field.csv");
    {
        // The block ends the file's life before the program starts, so "kept" is on disk and the
        // file is closed.
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    const Outcome refused = RunVortelle({"--map", csv}, true);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("--force replaces it")) << refused.err.toStdString();
    QFile kept(csv);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The refusal must leave the old content untouched, so the existing file may not be truncated
    // before the check.
    EXPECT_EQ(kept.readAll(), "kept\n");
    // Closed so that the second open goes to the path afresh and reads from the start what --force
    // has put there.
    kept.close();
    EXPECT_EQ(RunVortelle({"--map", csv, "--force"}, true).exitCode, 0);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The heading stands where "kept" was, so the old content has been replaced and not appended
    // to.
    EXPECT_TRUE(kept.readLine().startsWith("x,y,balance_db,level_db"));
    // The two are field.png and field.csv; the refused run must not have added one either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file is left";
}

} // namespace
