// The window's music: started when the window is created, stopped when it closes, and what
// happens when the music or the device is missing.

#include "app/errorreport.h"
#include "app/levelmeters.h"
#include "app/tfrmvortelle.h"
#include "audio/decode/musicfile.h"
#include "audio/mix/spatialdsp.h"
#include "audio/playback/playback.h"
#include "render/meterpainter.h"
#include "scene/measure.h"
#include "support/audiofiles.h"
#include "support/audiotesting.h"
#include "support/badmusicfiles.h"
#include "support/formcontrols.h"
#include "support/messageboxes.h"
#include "support/qtprinters.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

// Takes the embedded music away, and gives it back, to see what the window does without it. The
// resource macros declare functions, so these stand outside any namespace.
static void RemoveMusicResource()
{
    Q_CLEANUP_RESOURCE(music);
}

static void RestoreMusicResource()
{
    Q_INIT_RESOURCE(music);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORTELLE_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VORTELLE_THREAD_SANITIZER)
#define VORTELLE_THREAD_SANITIZER 1
#endif

namespace {

using namespace std::chrono_literals;

// What this process writes on standard error for the life of the object.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        file_.open();
        dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { Restore(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // What was written, once standard error is the process's own again.
    std::string Text()
    {
        Restore();
        file_.seek(0);
        return file_.readAll().toStdString();
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

void RunEventsFor(std::chrono::milliseconds time)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < time.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Every test plays into a file through SDL's disk driver.
class PlaybackTest : public ::testing::Test {
protected:
    QString Output() const { return output_.Path(); }

    // The music heard so far, from its first sound on.
    std::vector<float> Heard() const { return FromFirstSound(output_.Samples()); }

    bool WaitForMusic(std::size_t frames) const
    {
        return WaitFor([&] { return Heard().size() >= 2 * frames; });
    }

    // Whether the first frames heard are `bytes` played through the mix of the window's scene,
    // measured from where its sprites are (both angles 0). Silent frames that the music does not
    // have may come between its frames, as many as the pipeline counted for a late decoding thread
    // (a busy machine's), and the music must go on after them where it was.
    ::testing::AssertionResult HeardMixed(std::size_t frames, const TfrmVortelle& form,
                                          const QByteArray& bytes = EmbeddedMusic()) const
    {
        return HeardMixedSamples(PlainDecode(frames, true, bytes), form);
    }

    // … the same for music given as its decoded samples, `expected` before the mix.
    ::testing::AssertionResult HeardMixedSamples(std::vector<float> expected, const TfrmVortelle& form) const
    {
        Scene scene;
        const Measurement measured = MeasureScene(SpriteCentre(Speakers(form)->geometry()),
                                                  SpriteCentre(Listener(form)->geometry()), 0.0f);
        Store(scene.Distance, measured.Distance);
        Store(scene.RelAngle, measured.RelAngle);
        SpatialDSP(0, 0, expected.data(), static_cast<std::uint32_t>(expected.size() * sizeof(float)),
                   &scene);
        expected = FromFirstSound(std::move(expected)); // as what is heard is taken
        const std::size_t frames = expected.size() / 2;
        const std::vector<float> heard = Heard();
        std::size_t at = 0;       // in heard
        std::size_t inserted = 0; // silent frames between the music's
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const auto same = [&] {
                return heard[2 * at] == expected[2 * frame] && heard[2 * at + 1] == expected[2 * frame + 1];
            };
            while (2 * at + 1 < heard.size() && !same() && heard[2 * at] == 0.0f
                   && heard[2 * at + 1] == 0.0f) {
                ++at;
                ++inserted;
            }
            if (2 * at + 1 >= heard.size())
                return ::testing::AssertionFailure() << "only " << frame << " frames of the music heard";
            if (!same())
                return ::testing::AssertionFailure()
                       << "other music than the mix of the music file from frame " << frame << " on";
            ++at;
        }
        const std::uint64_t counted = AudioGetTiming().decoderUnderrunFrames;
        if (inserted > counted)
            return ::testing::AssertionFailure() << inserted << " silent frames in the music, " << counted
                                                 << " counted for a late decoding thread";
        return ::testing::AssertionSuccess();
    }

    // The devices opened from now on write to a new file: what a new music plays.
    void SwitchOutput(const QString& name) { output_.SwitchTo(name); }

private:
    DiskOutput output_;
};

// Drops a file on the window as a file manager would, and runs the window's events after it.
void DropFile(TfrmVortelle& form, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the window takes no file";
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    EXPECT_TRUE(drop.isAccepted());
    RunEventsFor(50ms);
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

TEST_F(PlaybackTest, PlaysFromCreationThroughTheMixAndStopsOnClose)
{
    TfrmVortelle form;
    ASSERT_TRUE(WaitForMusic(16384));
    form.close();
    const std::size_t atClose = ReadRawSamples(Output()).size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadRawSamples(Output()).size(), atClose) << "the sound goes on after the close";

    // The very first block heard has been mixed from the window's scene.
    EXPECT_TRUE(HeardMixed(16384, form));
}

// The program holds the sound's start until its window has been shown: a playback made meanwhile
// is silent until the start is let go, and then plays through the window's scene.
TEST_F(PlaybackTest, AHeldStartPlaysOnlyOnceLetGo)
{
    HoldSoundStart();
    TfrmVortelle form;
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Heard().empty()) << "the sound started while its start was held";
    LetSoundStart();
    ASSERT_TRUE(WaitForMusic(16384));
    EXPECT_TRUE(HeardMixed(16384, form));
}

// The music is looked for off the window thread: the window shows first, and the message comes
// over it once the window thread runs its events.
TEST_F(PlaybackTest, AMissingMusicResourceIsReportedAndTheWindowOpensWithoutSound)
{
    RemoveMusicResource();
    MessageBoxes boxes;
    auto form = std::make_unique<TfrmVortelle>();
    form->show();
    EXPECT_TRUE(boxes.Seen().empty()) << "the window waited for the music";
    const bool reported = boxes.WaitFor(1);
    RestoreMusicResource();

    ASSERT_TRUE(reported);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].caption, ApplicationTitle());
    EXPECT_EQ(boxes.Seen()[0].text, "Resource Vortelle not found.");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);

    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Label(*form, "lbDistance")->text(), "5.00");
    RunEventsFor(100ms);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(boxes.Seen().size(), 1u);
    form->close();
}

TEST_F(PlaybackTest, AUserFileThatCannotServeIsNamedAndTheBuiltInMusicPlays)
{
    QTemporaryDir dir;
    for (const BadMusicFile& bad : MakeBadMusicFiles(dir)) {
        SCOPED_TRACE(bad.what.toStdString());
        QFile::remove(Output());
        MessageBoxes boxes;
        TfrmVortelle form(bad.path);
        form.show();
        EXPECT_TRUE(boxes.Seen().empty()) << "the window waited for the music";
        ASSERT_TRUE(boxes.WaitFor(1));
        const QString text = boxes.Seen()[0].text;
        EXPECT_TRUE(text.contains('"' + bad.path + '"')) << text.toStdString();
        EXPECT_TRUE(text.contains(bad.why)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(". The built-in music plays instead.")) << text.toStdString();
        EXPECT_TRUE(WaitForMusic(4096));
        form.close();
    }
}

TEST_F(PlaybackTest, AUserModulePlaysInsteadOfTheBuiltInMusic)
{
    const QByteArray mine = EmbeddedMusicAtAnotherSpeed();
    QTemporaryDir files;
    QFile file(files.filePath("mine.s3m"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mine);
    file.close();

    MessageBoxes boxes;
    TfrmVortelle form(file.fileName());
    ASSERT_TRUE(WaitForMusic(16384));
    RunEventsFor(50ms);
    EXPECT_TRUE(boxes.Seen().empty());
    form.close();
    EXPECT_TRUE(HeardMixed(16384, form, mine));
    EXPECT_FALSE(HeardMixed(16384, form)) << "the built-in music played";
}

// A file dropped on the window plays in place of the music, and the title says which; a file that
// cannot serve leaves the music that plays, and a box says why.
TEST_F(PlaybackTest, ADroppedFilePlaysInPlaceOfTheMusicARefusedOneLeavesIt)
{
    QTemporaryDir dir;
    const QByteArray mine = EmbeddedMusicAtAnotherSpeed();
    const QString minePath = WriteFile(dir, "mine.s3m", mine);
    const QString againPath = WriteFile(dir, "again.s3m", EmbeddedMusic());
    const BadMusicFile bad = MakeBadMusicFiles(dir).front();

    MessageBoxes boxes;
    TfrmVortelle form;
    form.show();
    ASSERT_TRUE(WaitForMusic(4096));
    EXPECT_EQ(form.windowTitle(), "Vortelle");

    DropFile(form, bad.path);
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.Seen()[0].text.contains('"' + bad.path + '"')) << boxes.Seen()[0].text.toStdString();
    EXPECT_TRUE(boxes.Seen()[0].text.endsWith("The music that plays goes on."))
        << boxes.Seen()[0].text.toStdString();
    EXPECT_EQ(form.windowTitle(), "Vortelle");
    const std::size_t before = ReadRawSamples(Output()).size();
    RunEventsFor(100ms);
    EXPECT_GT(ReadRawSamples(Output()).size(), before) << "the music stopped";

    SwitchOutput("mine.raw");
    DropFile(form, minePath);
    ASSERT_TRUE(WaitForMusic(16384));
    EXPECT_TRUE(HeardMixed(16384, form, mine));
    EXPECT_EQ(form.windowTitle(), "Vortelle - Vortelle") << "the piece's own title, not its file's name";

    EXPECT_EQ(boxes.Seen().size(), 1u);
    form.close();
}

// Ctrl+O asks for a file in a dialog, and the file chosen plays.
TEST_F(PlaybackTest, CtrlOChoosesAFileThatPlays)
{
#if defined(VORTELLE_THREAD_SANITIZER)
    GTEST_SKIP() << "Qt's file dialog reads the folder on a thread of Qt's own, whose locks "
                    "ThreadSanitizer cannot see";
#endif
    QTemporaryDir dir;
    const QString againPath = WriteFile(dir, "again.s3m", EmbeddedMusic());
    MessageBoxes boxes;
    TfrmVortelle form(WriteFile(dir, "mine.s3m", EmbeddedMusicAtAnotherSpeed()));
    form.show();
    ASSERT_TRUE(WaitForMusic(4096));

    SwitchOutput("again.raw");
    // Answers the dialog as a user would, once it is shown and active with the focus in its file
    // name: the path written there, then Open. (QFileDialog::selectFile leaves a focused file name
    // as it is, so an answer given through it then opens the folder, and the dialog stays.) A
    // dialog still open after Open is closed, and the test fails rather than waits for ever.
    bool answered = false;
    bool stayed = false;
    QTimer answer;
    answer.callOnTimeout([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (answered) {
            stayed = true;
            answer.stop();
            dialog->reject();
            return;
        }
        auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!dialog->isActiveWindow() || !name || !dialog->isAncestorOf(name))
            return;
        name->setText(againPath);
        answered = true;
        QMetaObject::invokeMethod(dialog, "accept"); // as its Open button does
    });
    answer.start(20ms);
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    answer.stop();
    ASSERT_TRUE(answered) << "no file dialog with the focus in its file name";
    ASSERT_FALSE(stayed) << "the dialog stayed open after Open";
    ASSERT_TRUE(WaitForMusic(16384));
    EXPECT_TRUE(HeardMixed(16384, form));
    EXPECT_EQ(form.windowTitle(), "Vortelle - Vortelle"); // the built-in music's title, from a file
    EXPECT_TRUE(boxes.Seen().empty());
    form.close();
}

// While the music plays, the meters show its level on both channels.
TEST_F(PlaybackTest, TheMetersShowTheLevelOfWhatIsHeard)
{
    TfrmVortelle form;
    form.show();
    ASSERT_TRUE(WaitForMusic(16384));
    RunEventsFor(300ms);
    const QImage meters = form.findChild<LevelMeters*>()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        const QRect bar = MeterBar(row);
        int lit = 0;
        for (int x = bar.left(); x <= bar.right(); ++x)
            lit += meters.pixelColor(x, bar.center().y()) != QColor(200, 200, 200);
        EXPECT_GT(lit, bar.width() / 3) << "channel " << row;
    }
    form.close();
}

// A device named on the command line that is not there: a warning, and the default device plays.
TEST_F(PlaybackTest, AMissingNamedDeviceIsNamedAndTheDefaultOnePlays)
{
    MessageBoxes boxes;
    WindowStart start;
    start.device = QStringLiteral("Headset that is not there");
    TfrmVortelle form(start);
    form.show();
    ASSERT_TRUE(boxes.WaitFor(1));
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Seen()[0].text,
              "There is no output device \"Headset that is not there\"; the default device plays instead.");
    EXPECT_TRUE(WaitForMusic(4096));
    form.close();
}

// An audio file plays as a module does: a 44100 Hz stereo FLAC file is heard as its own samples,
// through the mix, and again from its beginning at its end.
TEST_F(PlaybackTest, AUserAudioFilePlaysInsteadOfTheBuiltInMusic)
{
    constexpr std::int64_t kFileFrames = 10000;
    QTemporaryDir files;
    const QString path = files.filePath("mine.flac");
    ASSERT_TRUE(WriteToneFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kMusicSampleRate, 2,
                              static_cast<double>(kFileFrames) / kMusicSampleRate));
    const std::vector<std::int16_t> own = ToneSamples(kMusicSampleRate, 2, kFileFrames);
    std::vector<float> looped(2 * 3 * kFileFrames);
    for (std::size_t i = 0; i < looped.size(); ++i)
        looped[i] = static_cast<float>(own[i % own.size()]) / 32768.0f;

    MessageBoxes boxes;
    TfrmVortelle form(path);
    ASSERT_TRUE(WaitForMusic(looped.size() / 2));
    RunEventsFor(50ms);
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(form.windowTitle(), "Vortelle - mine.flac") << "a file without a title is named";
    form.close();
    EXPECT_TRUE(HeardMixedSamples(looped, form));
}

// A file with samples that are not numbers plays them as silence and says so once, in a box and
// on standard error, however many passes of the loop meet them; the rest of it plays through the
// exact mix to the bit.
TEST_F(PlaybackTest, BadSamplesPlayAsSilenceAndAreToldOnce)
{
    constexpr std::int64_t kFileFrames = 6000;
    std::vector<float> own(2 * kFileFrames);
    for (std::size_t i = 0; i < own.size(); ++i)
        own[i] = 0.5f * static_cast<float>(std::sin(0.03 * static_cast<double>(i)));
    std::vector<float> bad = own;
    for (std::size_t i = 3000; i < 3010; ++i) {
        bad[i] = std::numeric_limits<float>::quiet_NaN();
        own[i] = 0.0f; // as it plays
    }
    bad[5000] = std::numeric_limits<float>::infinity();
    own[5000] = 0.0f;
    QTemporaryDir files;
    const QString path = files.filePath("bad.wav");
    ASSERT_TRUE(WriteFloatWavFile(path, bad));
    std::vector<float> looped(20 * own.size());
    for (std::size_t i = 0; i < looped.size(); ++i)
        looped[i] = own[i % own.size()];

    StandardErrorCapture errors;
    MessageBoxes boxes;
    TfrmVortelle form(path);
    ASSERT_TRUE(WaitForMusic(looped.size() / 2));
    ASSERT_TRUE(boxes.WaitFor(1));
    RunEventsFor(600ms); // more passes, and more than two looks of the playback's thread
    form.close();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.Seen()[0].text.contains("not numbers")) << boxes.Seen()[0].text.toStdString();
    const std::string said = errors.Text();
    EXPECT_NE(said.find("not numbers"), std::string::npos) << said;
    EXPECT_EQ(said.find("not numbers"), said.rfind("not numbers")) << said;
    EXPECT_TRUE(HeardMixedSamples(looped, form));
}

// The window's music starts again from its beginning whenever it reaches its end. Without its
// delay, SDL's disk driver writes the sound as fast as it is mixed, a pass through the music in a
// few seconds: faster than the decoding thread decodes it, so that the pipeline plays (and counts)
// silence where the decoder is late, and the music goes on after it.
TEST_F(PlaybackTest, TheMusicStartsAgainAtItsEnd)
{
    ScopedEnv noDelay("SDL_DISKAUDIODELAY", "0");
    const QByteArray music = EmbeddedMusic();
    std::ostringstream log;
    const double seconds = openmpt::module(music.constData(), static_cast<std::size_t>(music.size()), log)
                               .get_duration_seconds();
    const auto frames = static_cast<std::size_t>((seconds + 5.0) * kMusicSampleRate);

    // Until the music starts, the paused device writes silence just as fast. The pipeline's figures
    // say how much of the music it has played.
    TfrmVortelle form;
    ASSERT_TRUE(WaitFor(
        [&] {
            const AudioTiming timing = AudioGetTiming();
            return timing.blocks * static_cast<std::uint64_t>(timing.periodFrames)
                       - timing.decoderUnderrunFrames
                   >= frames;
        },
        60s));
    form.close();
    // The decode loops too: five seconds of the beginning again.
    EXPECT_TRUE(HeardMixed(frames, form));
}

// The audio thread reads the window's scene until the audio layer is freed; closing the window, or
// destroying it without a close, at any moment of playback must neither touch freed memory (the
// sanitizer build watches for that) nor hang. Every fourth round closes at once, while the music
// is still being started on the playback's thread.
TEST(Playback, ClosingAtAnyMomentIsCleanAndQuick)
{
    QRandomGenerator random(11);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        QElapsedTimer clock;
        auto form = std::make_unique<TfrmVortelle>();
        form->show();
        const int playFor = round % 4 == 0 ? 0 : random.bounded(40);
        QElapsedTimer played;
        played.start();
        while (played.elapsed() < playFor)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        clock.start();
        if (round % 3 != 2) {
            EXPECT_TRUE(form->close());
        }
        form.reset();
        EXPECT_LT(clock.elapsed(), 2000);
    }
}

// Without a device the window works, the user's file is still read and checked (a bad one is
// named), and standard error says once that the sound waits for a device, however often the
// playback looks for one.
TEST(Playback, WithoutADeviceTheWindowWorksTheMusicIsCheckedAndOneLineSaysSo)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    QTemporaryDir dir;
    const BadMusicFile bad = MakeBadMusicFiles(dir).front();
    StandardErrorCapture errors;
    MessageBoxes boxes;
    {
        TfrmVortelle form(bad.path);
        form.show();
        ASSERT_TRUE(boxes.WaitFor(1));
        EXPECT_TRUE(boxes.Seen()[0].text.contains(bad.why)) << boxes.Seen()[0].text.toStdString();
        RunEventsFor(3 * kOutputWatchInterval + 100ms); // three looks for a device
        EXPECT_EQ(Label(form, "lbDistance")->text(), "5.00");
        EXPECT_TRUE(form.close());
    }
    // Qt's offscreen platform has its say about the message box too.
    const QStringList lines = QString::fromStdString(errors.Text()).split('\n', Qt::SkipEmptyParts);
    const QStringList ours = lines.filter(QRegularExpression("^(?!This plugin does not support)"));
    EXPECT_EQ(ours.filter("no output device").size(), 1) << ours.join('\n').toStdString();
    EXPECT_EQ(ours.filter(bad.why).size(), 1) << ours.join('\n').toStdString(); // the box's line
    EXPECT_EQ(ours.size(), 2) << ours.join('\n').toStdString();
}

} // namespace
