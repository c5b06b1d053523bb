// The real program playing on a real sound server: the music is heard, and its left/right balance
// follows the scene as the rendering to a file predicts.

#include "support/audiofiles.h"
#include "support/samples.h"

#include "e2e.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// The levels that the rendering to a file predicts for the listener at the given position.
e2e::Balance Predicted(QPoint listenerPosition)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("predicted.wav");
    e2e::Run(QStringLiteral(VORTELLE_EXECUTABLE),
             {"--render", wav, "--seconds", "20", "--cam-pos",
              QString("%1,%2").arg(listenerPosition.x()).arg(listenerPosition.y())});
    QFile file(wav);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return e2e::Levels(SamplesFromBytes(file.readAll(), 58)); // after a float WAV file's header
}

void Print(const char* what, const e2e::Balance& levels)
{
    std::printf("%-28s left %7.1f dB, right %7.1f dB\n", what, levels.leftDb, levels.rightDb);
}

// At least a second of what the sink plays. parec takes a while to start on a busy machine, and
// may hand over less than it was given time for: as many recordings as that needs, or none.
std::vector<float> RecordASecond()
{
    std::vector<float> heard;
    for (int tries = 0; tries < 10 && heard.size() < 2 * 44100; ++tries) {
        const std::vector<float> more = e2e::Record(1.0);
        heard.insert(heard.end(), more.begin(), more.end());
    }
    return heard;
}

constexpr double kAudible = -50.0; // dBFS
constexpr double kSilent = -90.0;

TEST(EndToEndSound, PlaysAndTheBalanceFollowsTheScene)
{
    e2e::Vortelle vortelle;
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());

    const e2e::Balance start = e2e::Levels(e2e::Record(1.5));
    Print("start, recorded", start);
    EXPECT_GT(start.leftDb, kAudible);
    EXPECT_GT(start.rightDb, kAudible);

    // The listener 100 pixels right of the speakers: they are on its left, and the whole right
    // channel joins the left one. Then 100 pixels left of them: the mirror image.
    struct Place {
        const char* name;
        QPoint from; // where the drag starts, on the screen
        QPoint by;
        QPoint listener; // where it ends, in the window
        bool leftHeard;
    };
    const Place places[] = {
        {"listener right", e2e::kListenerCentreOnScreen, {100, -100}, {286, 128}, true},
        {"listener left", e2e::kListenerCentreOnScreen + QPoint(100, -100), {-200, 0}, {86, 128}, false},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        e2e::Drag(place.from, place.by);
        QThread::msleep(300);
        const e2e::Balance recorded = e2e::Levels(e2e::Record(1.5));
        const e2e::Balance rendered = Predicted(place.listener);
        Print((std::string(place.name) + ", recorded").c_str(), recorded);
        Print((std::string(place.name) + ", rendered").c_str(), rendered);
        const auto heard = [&](const e2e::Balance& levels) {
            return place.leftHeard ? levels.leftDb : levels.rightDb;
        };
        const auto quiet = [&](const e2e::Balance& levels) {
            return place.leftHeard ? levels.rightDb : levels.leftDb;
        };
        EXPECT_GT(heard(rendered), kAudible);
        EXPECT_LT(quiet(rendered), kSilent);
        EXPECT_GT(heard(recorded), kAudible);
        EXPECT_LT(quiet(recorded), kSilent);
        EXPECT_NEAR(heard(recorded), heard(rendered), 6.0); // a short stretch against 20 seconds
    }

    EXPECT_EQ(vortelle.Close(), 0);
}

// The keys act on what is heard: Space pauses and resumes, M mutes and unmutes, and the volume
// goes down 1 dB a press of -, after the mix.
TEST(EndToEndSound, SpacePausesMMutesAndMinusLowersTheVolume)
{
    e2e::Vortelle vortelle;
    const QString window = vortelle.WaitForWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());
    e2e::Xdotool({"windowfocus", "--sync", window});
    const auto press = [](const QString& key, int times = 1) {
        for (int i = 0; i < times; ++i)
            e2e::Xdotool({"key", key});
        QThread::msleep(300); // what the sink held before the key has gone by
    };
    const auto heard = [] {
        const std::vector<float> recorded = RecordASecond();
        EXPECT_GE(recorded.size(), 2u * 44100) << "the sink's monitor was not recorded";
        const e2e::Balance levels = e2e::Levels(recorded);
        return std::max(levels.leftDb, levels.rightDb);
    };

    const double start = heard();
    EXPECT_GT(start, kAudible);
    press("space");
    EXPECT_LT(heard(), kSilent) << "paused";
    press("space");
    EXPECT_GT(heard(), kAudible) << "resumed";
    press("m");
    EXPECT_LT(heard(), kSilent) << "muted";
    press("m");
    const double unmuted = heard();
    EXPECT_GT(unmuted, kAudible);
    press("minus", 20);
    const double quieter = heard();
    std::printf("loudest channel: %.1f dB, after 20 presses of -: %.1f dB\n", unmuted, quieter);
    // The music's own level changes from one second to the next; 20 dB stands out of that.
    EXPECT_NEAR(unmuted - quieter, 20.0, 6.0);

    EXPECT_EQ(vortelle.Close(), 0);
}

// What the sound server states for the program's stream: the buffer it holds and the sink's own
// latency (PulseAudio), or the stream's quantum (PipeWire's node.latency), after the period that
// the program was granted. Together they are how late a move of the mouse is heard at most, which
// the program keeps within 12 ms.
TEST(EndToEndSound, TheServerStatesTheStreamsLatency)
{
    QTemporaryDir dir;
    const QString stats = dir.filePath("stats");
    e2e::Vortelle vortelle({"--audio-stats", stats});
    ASSERT_FALSE(vortelle.WaitForWindow().isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());
    // Read a few times: right after the program opened its device again a step up (where the
    // sound ran dry on a busy machine), the server states the sink's latency of the moment before
    // the stream asked for its own (seen: 1.19 s, gone at the next reading). The least is what the
    // stream settled at.
    double bufferUs = -1.0;
    double sinkUs = -1.0;
    double quantumMs = 0.0;
    QStringList lines;
    for (int reading = 0; reading < 3; ++reading) {
        QThread::msleep(reading == 0 ? 1000 : 500);
        lines = e2e::Pactl({"list", "sink-inputs"}).split('\n');
        double buffer = -1.0;
        double sink = -1.0;
        for (const QString& line : lines) {
            const QString text = line.trimmed();
            if (text.startsWith("node.latency = ")) { // "236/44100"
                const QString fraction = text.section('"', 1, 1);
                quantumMs =
                    1000.0 * fraction.section('/', 0, 0).toDouble() / fraction.section('/', 1, 1).toDouble();
            } else if (text.startsWith("Buffer Latency:"))
                buffer = text.section(' ', 2, 2).toDouble();
            else if (text.startsWith("Sink Latency:"))
                sink = text.section(' ', 2, 2).toDouble();
        }
        if (buffer >= 0.0 && sink >= 0.0 && (bufferUs < 0.0 || buffer + sink < bufferUs + sinkUs)) {
            bufferUs = buffer;
            sinkUs = sink;
        }
    }
    EXPECT_EQ(vortelle.Close(), 0);
    std::map<QString, double> figures = e2e::ReadAudioStats(stats);
    const double periodMs = figures["period_ms"];
    ASSERT_GE(bufferUs, 0.0) << "no stream listed: " << lines.join('\n').toStdString();
    ASSERT_GE(sinkUs, 0.0);
    ASSERT_GT(periodMs, 0.0) << "no period in the program's statistics";
    const double heardWithinMs = periodMs + std::max((bufferUs + sinkUs) / 1000.0, quantumMs);
    std::printf("stream latency stated by the server (%s): period %.2f ms + buffer %.2f ms + sink %.2f ms, "
                "quantum %.2f ms: heard within %.2f ms\n",
                qPrintable(e2e::Environment().value("SDL_AUDIODRIVER")), periodMs, bufferUs / 1000.0,
                sinkUs / 1000.0, quantumMs, heardWithinMs);
    // Within 12 ms as the program starts. Where the sound ran dry on a busy machine and the
    // program asked the server for more, within what it asked for then.
    if (figures["latency_steps"] > 0) {
        std::printf("the latency grew %.0f steps: the server was asked for %.0f ms\n",
                    figures["latency_steps"], figures["server_latency_asked_ms"]);
        EXPECT_LE(heardWithinMs, periodMs + figures["server_latency_asked_ms"]);
    } else {
        EXPECT_LE(heardWithinMs, 12.0);
    }
}

// How often a channel crosses zero in a second: twice its frequency, for a tone.
double CrossingsPerSecond(const std::vector<float>& interleaved, int channel)
{
    int crossings = 0;
    for (std::size_t i = 2 + static_cast<std::size_t>(channel); i < interleaved.size(); i += 2)
        crossings += (interleaved[i - 2] < 0.0f) != (interleaved[i] < 0.0f);
    return crossings / (static_cast<double>(interleaved.size()) / 2.0 / 44100.0);
}

// Ctrl+O opens a file dialog; the file typed into it plays, mixed as a render of it predicts, and
// the title names it.
TEST(EndToEndSound, AFileOpenedThroughTheDialogPlays)
{
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.flac"); // 440 Hz on the left, 660 Hz on the right
    ASSERT_TRUE(WriteToneFile(tone, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 3.0));
    const QString rendered = dir.filePath("rendered.wav");
    e2e::Run(QStringLiteral(VORTELLE_EXECUTABLE), {"--render", rendered, "--module", tone});
    QFile file(rendered);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::vector<float> predicted = SamplesFromBytes(file.readAll(), 58);

    e2e::Vortelle vortelle;
    const QString window = vortelle.WaitForWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());
    e2e::Xdotool({"windowfocus", "--sync", window});
    e2e::Xdotool({"key", "ctrl+o"});
    // xdotool's search ends with 1 while it finds nothing.
    const auto findDialog = [] {
        return e2e::Run("sh", {"-c", "xdotool search --onlyvisible --name '^Play a music file$' || true"})
            .trimmed();
    };
    QString dialog;
    for (int look = 0; look < 100 && dialog.isEmpty(); ++look) {
        QThread::msleep(100);
        dialog = findDialog();
    }
    ASSERT_FALSE(dialog.isEmpty()) << "no file dialog";
    // On a slow machine the dialog's completer, a step behind the typing, may take a Return for a
    // suggestion of its own (the folder, the other file), or a key typed while it pops up: the name
    // is typed again over whatever the field holds, and Return pressed, until the dialog closes.
    for (int attempt = 0; attempt < 3 && !dialog.isEmpty(); ++attempt) {
        e2e::Xdotool({"windowfocus", "--sync", dialog.section('\n', 0, 0)});
        e2e::Xdotool({"key", "ctrl+a"});
        e2e::Xdotool({"type", "--delay", "20", tone});
        QThread::msleep(500);
        e2e::Xdotool({"key", "Return"});
        for (int look = 0; look < 30 && !dialog.isEmpty(); ++look) {
            QThread::msleep(100);
            dialog = findDialog();
        }
    }
    ASSERT_TRUE(dialog.isEmpty()) << "the file dialog did not take the file";

    QString title;
    for (int look = 0; look < 100 && title != "Vortelle - tone.flac"; ++look) {
        QThread::msleep(100);
        title = e2e::Xdotool({"getwindowname", window}).trimmed();
    }
    EXPECT_EQ(title, "Vortelle - tone.flac");
    // Its level and pitch are measured on what arrived; a gap is the soak's to judge.
    const std::vector<float> heard = e2e::WithoutGaps(RecordASecond());
    ASSERT_GE(heard.size(), 44100u) << "the sink's monitor was not recorded, or held mostly gaps";
    const e2e::Balance heardLevels = e2e::Levels(heard);
    const e2e::Balance predictedLevels = e2e::Levels(predicted);
    Print("dialog's file, recorded", heardLevels);
    Print("dialog's file, rendered", predictedLevels);
    EXPECT_NEAR(heardLevels.leftDb, predictedLevels.leftDb, 1.0);
    EXPECT_NEAR(heardLevels.rightDb, predictedLevels.rightDb, 1.0);
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(CrossingsPerSecond(heard, channel), CrossingsPerSecond(predicted, channel),
                    0.02 * CrossingsPerSecond(predicted, channel))
            << "channel " << channel;
    }
    EXPECT_EQ(vortelle.Close(), 0);
}

// A loud file with samples that are not numbers, infinities and a huge one, through the binaural
// mix: the sink hears the music, finite and within full scale, and nothing of the bad samples;
// muted, it hears exact zeros. The program says once what it replaced.
TEST(EndToEndSound, BadSamplesNeverReachTheSinkAndMutedIsExactSilence)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.wav");
    {
        constexpr int kFrames = 44100;
        std::vector<float> samples(2 * kFrames);
        for (int i = 0; i < kFrames; ++i) {
            samples[2 * i] = 0.8f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100));
            samples[2 * i + 1] =
                0.8f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 660.0 * i / 44100));
        }
        std::fill(samples.begin() + 8820, samples.begin() + 8920, std::numeric_limits<float>::quiet_NaN());
        samples[44100] = -std::numeric_limits<float>::infinity();
        samples[66150] = 1e30f;
        ASSERT_TRUE(WriteFloatWavFile(path, samples));
    }

    e2e::Vortelle vortelle({path}, {});
    const QString window = vortelle.WaitForWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(e2e::WaitForSound());
    // The message box that says what was replaced, named as the program is.
    QString box;
    for (int look = 0; look < 100 && box.isEmpty(); ++look) {
        QThread::msleep(100);
        box = e2e::Run("sh", {"-c", "xdotool search --onlyvisible --name '^Vortelle$' || true"}).trimmed();
    }
    ASSERT_FALSE(box.isEmpty()) << "no message box";
    e2e::Xdotool({"windowfocus", "--sync", box.section('\n', 0, 0)});
    e2e::Xdotool({"key", "Return"});
    QThread::msleep(300);
    e2e::Xdotool({"windowfocus", "--sync", window});
    e2e::Xdotool({"key", "b"});
    QThread::msleep(300);

    const std::vector<float> heard = RecordASecond();
    ASSERT_GE(heard.size(), 2u * 44100) << "the sink's monitor was not recorded";
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float s) { return std::fabs(s) <= 1.0f; }))
        << "not all finite and within full scale";
    const e2e::Balance levels = e2e::Levels(heard);
    Print("bad samples, binaural", levels);
    EXPECT_GT(std::max(levels.leftDb, levels.rightDb), kAudible);
    EXPECT_LT(std::max(levels.leftDb, levels.rightDb), -1.0) << "stuck at full scale";

    e2e::Xdotool({"key", "m"});
    QThread::msleep(300);
    const std::vector<float> muted = RecordASecond();
    ASSERT_GE(muted.size(), 2u * 44100) << "the sink's monitor was not recorded";
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](float s) { return s == 0.0f; }))
        << "muted, the sink hears other than exact zeros";

    EXPECT_EQ(vortelle.Close(), 0);
    const QString said = vortelle.StandardError();
    EXPECT_EQ(said.count("not numbers"), 1) << said.toStdString();
}

} // namespace
