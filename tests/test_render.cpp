// Rendering the mixed music to a WAV file, and the command line that asks for it.

#include "app/commandline.h"
#include "audio/render.h"
#include "audio/spatialdsp.h"
#include "scene/scene.h"
#include "support/audiotesting.h"
#include "support/badmusicfiles.h"
#include "support/qtprinters.h"
#include "support/samples.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Checks rendering at three depths: RenderToWav called in-process, ParseCommandLine called on
// argument lists, and the built program run as a child process. The render tests fill a RenderJob,
// let it write into a temporary folder, then read the file back and compare header fields or
// samples with a mix computed here through SpatialDSP or MixedDecode. Sample comparisons are
// exact, with no tolerance, so the file must carry the very floats that the mixing callback
// yields. The helpers at the top read the header by byte offset, and each test owns its folder, so
// no state passes between tests.
constexpr int kWavHeaderBytes = 58; // RIFF, fmt with its extension size, fact, data

// Copies the bytes instead of casting the pointer, as a header field need not be aligned for its
// type. The value comes out in the host's byte order, which matches WAV's on a little-endian
// machine. Nothing checks the range: the caller must know that at + 4 lies within the array.
std::uint32_t U32(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

std::uint16_t U16(const QByteArray& bytes, int at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 2);
    return value;
}

// A file that can't be opened reads as empty, so it shows up as a failed comparison in the calling
// test.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<float> WavSamples(const QByteArray& wav)
{
    return SamplesFromBytes(wav, kWavHeaderBytes);
}

TEST(Render, WritesAFloatStereoWavFile)
{
    QTemporaryDir dir;
    RenderJob job;
    job.output = dir.filePath("out.wav");
    job.seconds = 0.5;
    RenderToWav(job);

    const QByteArray wav = ReadFile(job.output);
    // Half a second at 44100 frames a second; at 8 bytes a frame that makes 176400 bytes of
    // samples and a file of 176458.
    const std::uint32_t frames = 22050;
    // Has to be an ASSERT: it ends the test before the fixed offsets below are read from a file
    // that is too short.
    ASSERT_EQ(wav.size(), kWavHeaderBytes + 8 * frames);
    EXPECT_EQ(wav.left(4), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes: 176450 here.
    EXPECT_EQ(U32(wav, 4), static_cast<std::uint32_t>(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(U16(wav, 20), 3);      // IEEE float
    EXPECT_EQ(U16(wav, 22), 2);      // channels
    EXPECT_EQ(U32(wav, 24), 44100u); // rate
    EXPECT_EQ(U32(wav, 28), 44100u * 8);
    EXPECT_EQ(U16(wav, 32), 8);      // bytes per frame
    EXPECT_EQ(U16(wav, 34), 32);     // bits per sample
    EXPECT_EQ(wav.mid(38, 4), "fact");
    // The fact chunk counts frames, the data chunk below counts bytes: 22050 against 176400.
    EXPECT_EQ(U32(wav, 46), frames);
    EXPECT_EQ(wav.mid(50, 4), "data");
    EXPECT_EQ(U32(wav, 54), frames * 8);
}

// The rendering is the plain decode mixed with the scene that the sprites' places make.
TEST(Render, IsThePlainDecodeThroughTheMixingCallback)
{
    struct Case {
        const char* what;
        QPoint srcPos;
        QPoint camPos;
        float srcRot;
        float camRot;
        // The scene the window would hold for these places and angles.
        float distance;
        // The bearing of the speakers less camRot, wrapped to 0 to 360, with straight ahead as 0
        // and left as 90. In the second case the speakers are on the left, so 90 - 30 = 60; in the
        // last, 725.5 wraps to 5.5 and 0 - 5.5 becomes 354.5.
        float relAngle;
    };
    // The positions coincide when camPos is srcPos plus (3, 3), and 20 pixels make one unit of
    // distance. The stored layout is thus (186 - 183 - 3, 228 - 125 - 3) = (0, 100) pixels apart,
    // a distance of 5.
    const Case cases[] = {
        {"stored layout", {183, 125}, {186, 228}, 0.0f, 0.0f, 5.0f, 0.0f},
        {"listener right, turned", {183, 125}, {286, 128}, 270.0f, 30.0f, 5.0f, 60.0f},
        {"coincident", {183, 125}, {186, 128}, 0.0f, 90.0f, 0.0f, 270.0f},
        {"corner, angles wrapped", {0, 0}, {3, 103}, -90.0f, 725.5f, 5.0f, 354.5f},
    };
    // 0.2 seconds at 44100 Hz, the length each job below asks for.
    const std::vector<float> plain = PlainDecode(8820);
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderJob job;
        job.output = dir.filePath("out.wav");
        job.seconds = 0.2;
        job.srcPos = c.srcPos;
        job.camPos = c.camPos;
        job.srcRot = c.srcRot;
        job.camRot = c.camRot;
        RenderToWav(job);

        Scene scene;
        // fmod keeps the sign of its dividend, so two turns are added first: -90 becomes 630 and
        // then 270, and 725.5 becomes 1445.5 and then 5.5.
        Store(scene.SrcRot, std::fmod(c.srcRot + 720.0f, 360.0f));
        Store(scene.CamRot, std::fmod(c.camRot + 720.0f, 360.0f));
        Store(scene.Distance, c.distance);
        Store(scene.RelAngle, c.relAngle);
        // A fresh copy for each case, since SpatialDSP mixes in place and the plain decode is
        // needed again.
        std::vector<float> expected = plain;
        SpatialDSP(0, 0, expected.data(), static_cast<std::uint32_t>(expected.size() * sizeof(float)), &scene);
        EXPECT_EQ(WavSamples(ReadFile(job.output)), expected);
    }
}

TEST(Render, AGivenModuleIsWhatIsRendered)
{
    const QByteArray mine = EmbeddedMusicAtAnotherSpeed();
    QTemporaryDir dir;
    RenderJob job;
    job.module = dir.filePath("mine.s3m");
    QFile module(job.module);
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(mine);
    // Closing flushes the module to disk before RenderToWav opens it by name.
    module.close();
    job.output = dir.filePath("out.wav");
    job.seconds = 0.5;
    RenderToWav(job);

    Scene scene; // the stored layout: the speakers 100 pixels straight ahead of the listener
    Store(scene.Distance, 5.0f);
    const std::vector<float> rendered = WavSamples(ReadFile(job.output));
    EXPECT_EQ(rendered, MixedDecode(22050, scene, mine));
    // Guards the check above: it would prove nothing if both pieces of music gave the same
    // samples.
    EXPECT_NE(rendered, MixedDecode(22050, scene)) << "the built-in music was rendered";
}

TEST(Render, TheSameOptionsGiveTheSameFileTwice)
{
    QTemporaryDir dir;
    RenderJob job;
    job.seconds = 1.0;
    job.camPos = {40, 200};
    job.camRot = 123.5f;
    job.output = dir.filePath("first.wav");
    RenderToWav(job);
    job.output = dir.filePath("second.wav");
    RenderToWav(job);
    const QByteArray first = ReadFile(dir.filePath("first.wav"));
    // Two unreadable files would both be empty and compare equal, so the size is checked first.
    // One second is 352800 bytes of samples plus the header.
    EXPECT_GT(first.size(), 44100 * 8);
    EXPECT_EQ(first, ReadFile(dir.filePath("second.wav")));
}

TEST(CommandLine, ParsesWhatItShould)
{
    EXPECT_EQ(ParseCommandLine({}).mode, CommandLine::Mode::Window);
    EXPECT_EQ(ParseCommandLine({"tune.xm"}).musicFile, "tune.xm");
    EXPECT_EQ(ParseCommandLine({"--help"}).mode, CommandLine::Mode::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).mode, CommandLine::Mode::Version);

    // Mixes both spellings, a value after "=" and a value as the next argument. "-90" must be
    // taken as the value of --src-rot although it starts with a dash.
    const CommandLine render = ParseCommandLine(
        {"--render", "out.wav", "--seconds=2.5", "--module", "m.s3m", "--src-pos", "0,0",
         "--cam-pos=366,259", "--src-rot", "-90", "--cam-rot", "12.5"});
    EXPECT_EQ(render.mode, CommandLine::Mode::Render);
    EXPECT_EQ(render.render.output, "out.wav");
    EXPECT_EQ(render.render.seconds, 2.5);
    EXPECT_EQ(render.render.module, "m.s3m");
    EXPECT_EQ(render.render.srcPos, QPoint(0, 0));
    EXPECT_EQ(render.render.camPos, QPoint(366, 259));
    EXPECT_EQ(render.render.srcRot, -90.0f);
    EXPECT_EQ(render.render.camRot, 12.5f);

    const CommandLine defaults = ParseCommandLine({"--render", "out.wav"});
    EXPECT_EQ(defaults.render.srcPos, QPoint(183, 125));
    EXPECT_EQ(defaults.render.camPos, QPoint(186, 228));
    EXPECT_EQ(defaults.render.module, "");
}

TEST(CommandLine, RefusesWhatItShould)
{
    struct Case {
        QStringList arguments;
        const char* message; // a part of it
    };
    // The limits are probed one step outside: 3601 seconds, LEFT 367 for the listener, TOP 255 for
    // the speakers. The two have different ranges, so each needs its own case. "nan" must be
    // refused as not a number, before any range check could let it through.
    const Case cases[] = {
        {{"--render"}, "--render needs a value"},
        {{"--render", "o.wav", "--seconds", "0"}, "--seconds must be above 0"},
        {{"--render", "o.wav", "--seconds", "3601"}, "at most 3600"},
        {{"--render", "o.wav", "--seconds", "nan"}, "needs a number"},
        {{"--render", "o.wav", "--cam-pos", "367,0"}, "LEFT 0 to 366, TOP 0 to 259"},
        {{"--render", "o.wav", "--src-pos", "0,255"}, "LEFT 0 to 361, TOP 0 to 254"},
        {{"--render", "o.wav", "--src-pos", "-1,0"}, "inside the window"},
        {{"--render", "o.wav", "--src-pos", "1;2"}, "LEFT,TOP"},
        {{"--render", "o.wav", "--cam-rot", "1e9"}, "between"},
        {{"--render", "o.wav", "tune.s3m"}, "--module"},
        {{"--seconds", "3"}, "need --render"},
        {{"a.s3m", "b.s3m"}, "at most one"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        try {
            ParseCommandLine(c.arguments);
            // Reached only when nothing was thrown. The failure isn't fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const CommandLineError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

// Blocks until the program ends, for at most 30 seconds, then collects both streams, which
// QProcess has kept apart.
Outcome RunVortelle(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(VORTELLE_EXECUTABLE), arguments);
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(CommandLine, TheProgramAnswersWithOneLineAndAnExitCode)
{
    QTemporaryDir dir;
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* err; // a part of the one line on standard error; empty for none
    };
    // The exit code tells the kinds of failure apart: 2 for a command line that can't be parsed, 1
    // for a rendering that fails, 0 for success.
    const Case cases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--render", dir.filePath("no/such/dir/a.wav"), "--seconds", "0.1"}, 1, "Cannot write"},
        {{"--render", dir.filePath("a.wav"), "--seconds", "0.1"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome outcome = RunVortelle(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        // An empty string starts with its terminating zero, so this picks the cases where standard
        // error must stay silent.
        if (*c.err) {
            EXPECT_TRUE(outcome.err.startsWith("vortelle: ")) << outcome.err.toStdString();
            EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
            EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
        } else {
            EXPECT_EQ(outcome.err, "");
        }
    }

    // Each of these files must end in exit code 1 and a single line that quotes the file's path
    // and gives the reason. The files are made in dir, which has to outlive the loop.
    for (const BadMusicFile& bad : MakeBadMusicFiles(dir)) {
        SCOPED_TRACE(bad.what.toStdString());
        const Outcome outcome = RunVortelle({"--render", dir.filePath("b.wav"), "--module", bad.path});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_TRUE(outcome.err.contains('"' + bad.path + '"')) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(bad.why)) << outcome.err.toStdString();
        EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.toStdString();
    }

    const Outcome help = RunVortelle({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--render", "--seconds", "--module", "--src-pos", "--cam-pos",
                               "--src-rot", "--cam-rot", "--version"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    const Outcome version = RunVortelle({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The macro must be a string literal, as it is joined with its neighbours at compile time.
    EXPECT_EQ(version.out, "vortelle " VORTELLE_VERSION "\n");
}

} // namespace
