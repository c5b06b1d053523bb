// A lesson recorded in the window through the mouse and the keys while the music plays, played back
// there and rendered: the render gives the same bytes every time, and after the last change what a
// render of the last scene gives.

#include "app/storedlayout.h"
#include "app/tfrmvortelle.h"
#include "audio/engine/audiolayer.h"
#include "export/wavexport.h"
#include "lessons/lessonfile.h"
#include "scene/measure.h"
#include "support/formcontrols.h"
#include "support/messageboxes.h"
#include "support/qtprinters.h"
#include "support/samples.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kWavHeaderBytes = 58;

// The pointer over the window, moved and pressed as test_mouse.cpp drives it.
class Pointer {
public:
    explicit Pointer(QWidget& form)
        : form_(form)
    {
    }

    void MoveTo(QPoint to)
    {
        QCursor::setPos(form_.mapToGlobal(to));
        QCoreApplication::processEvents();
    }
    void MoveBy(QPoint by) { MoveTo(At() + by); }
    void Press(Qt::MouseButton button, QPoint at)
    {
        MoveTo(at);
        QTest::mousePress(form_.windowHandle(), button, {}, At());
    }
    void Release(Qt::MouseButton button) { QTest::mouseRelease(form_.windowHandle(), button, {}, At()); }
    QPoint At() const { return form_.mapFromGlobal(QCursor::pos()); }

private:
    QWidget& form_;
};

// Runs the window's events until the music has played `frames` more frames; whether it did
// within a few seconds.
bool PlayFor(std::uint64_t frames)
{
    const std::uint64_t until = AudioMusicFrames() + frames;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (AudioMusicFrames() < until) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(5);
    }
    return true;
}

QPoint CentreOf(const QWidget* sprite)
{
    return sprite->geometry().center();
}

std::vector<float> WavFrames(const QString& path, std::size_t from, std::size_t to)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::vector<float> samples = SamplesFromBytes(file.readAll(), kWavHeaderBytes);
    if (samples.size() < 2 * to)
        return {};
    return {samples.begin() + static_cast<std::ptrdiff_t>(2 * from),
            samples.begin() + static_cast<std::ptrdiff_t>(2 * to)};
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LessonWindow, ADragRecordedPlaysBackAndRendersAsItWasHeard)
{
    QTemporaryDir dir;
    const QString lessonFile = dir.filePath("lesson.json");
    MessageBoxes boxes;

    // Recorded: the volume down a step, muted and back, then the listener dragged in steps and the
    // speakers turned, the music playing between the moves.
    QRect speakersAt;
    QRect listenerAt;
    QString srcRotShown;
    {
        WindowStart start;
        start.recordFile = lessonFile;
        TfrmVortelle form(start);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(PlayFor(2048)) << "no music plays";
        ASSERT_NE(form.Recorder(), nullptr);
        for (int key : {Qt::Key_Minus, Qt::Key_M, Qt::Key_M, Qt::Key_Equal}) {
            QTest::keyClick(&form, key);
            ASSERT_TRUE(PlayFor(512));
        }
        Pointer pointer(form);
        pointer.Press(Qt::LeftButton, CentreOf(Listener(form)));
        for (int step = 0; step < 5; ++step) {
            pointer.MoveBy({-9, -4});
            ASSERT_TRUE(PlayFor(512));
        }
        pointer.Release(Qt::LeftButton);
        pointer.Press(Qt::RightButton, CentreOf(Speakers(form)));
        pointer.MoveBy({0, -7});
        ASSERT_TRUE(PlayFor(512));
        pointer.MoveBy({0, -5});
        pointer.Release(Qt::RightButton);
        ASSERT_TRUE(PlayFor(512));
        speakersAt = Speakers(form)->geometry();
        listenerAt = Listener(form)->geometry();
        srcRotShown = Label(form, "lbSrcRot")->text();
        form.close();
    }
    ASSERT_TRUE(QFile::exists(lessonFile)) << "closing the window saved no lesson";
    const Lesson lesson = ReadLesson(lessonFile);
    EXPECT_EQ(lesson.musicFile, "");
    EXPECT_EQ(lesson.start.volumeDb, 0.0f);
    EXPECT_FALSE(lesson.start.mute);

    // The sound's changes in their order, then a scene change for every step of the mouse, at
    // frames that grow as the music played between them.
    std::vector<std::uint64_t> sceneFrames;
    std::vector<std::uint64_t> soundFrames;
    std::vector<LessonChange> sound;
    SceneValues lastScene;
    for (const LessonEvent& event : lesson.events) {
        if (const auto* scene = std::get_if<SceneChange>(&event.change)) {
            sceneFrames.push_back(event.frame);
            lastScene = scene->values;
        } else {
            soundFrames.push_back(event.frame);
            sound.push_back(event.change);
        }
    }
    ASSERT_EQ(sound.size(), 4u);
    EXPECT_EQ(std::get<VolumeChange>(sound[0]).db, -1.0f);
    EXPECT_TRUE(std::get<MuteChange>(sound[1]).on);
    EXPECT_FALSE(std::get<MuteChange>(sound[2]).on);
    EXPECT_EQ(std::get<VolumeChange>(sound[3]).db, 0.0f);
    ASSERT_EQ(sceneFrames.size(), 7u);
    for (std::size_t i = 1; i < soundFrames.size(); ++i)
        EXPECT_GE(soundFrames[i], soundFrames[i - 1] + 512) << i;
    EXPECT_GE(sceneFrames.front(), soundFrames.back() + 512);
    for (std::size_t i = 1; i + 1 < sceneFrames.size(); ++i)
        EXPECT_GE(sceneFrames[i], sceneFrames[i - 1] + 512) << i;
    const Measurement measured = MeasureScene(SpriteCentre(speakersAt), SpriteCentre(listenerAt), 0.0f);
    EXPECT_EQ(lastScene.distance, measured.Distance);
    EXPECT_EQ(lastScene.relAngle, measured.RelAngle);
    EXPECT_EQ(lastScene.camRot, 0.0f);
    EXPECT_EQ(lastScene.srcRot, 6.0f) << "12 pixels up, half a degree each";

    // Rendered: the same bytes twice; before the first change the start's scene, after the last
    // one the last scene's samples.
    const std::uint64_t lastFrame = lesson.events.back().frame;
    const double seconds = static_cast<double>(lastFrame + 4096) / 44100.0;
    WavExportJob job;
    job.lesson = lessonFile;
    job.seconds = seconds;
    job.output = dir.filePath("lesson.wav");
    ExportWav(job);
    job.output = dir.filePath("again.wav");
    ExportWav(job);
    EXPECT_EQ(Bytes(dir.filePath("lesson.wav")), Bytes(job.output)) << "the same lesson rendered differently";

    WavExportJob first;
    first.output = dir.filePath("first.wav");
    first.seconds = seconds;
    first.speakers = kStoredSpeakers;
    first.listener = kStoredListener;
    ExportWav(first);
    WavExportJob last = first;
    last.output = dir.filePath("last.wav");
    last.speakers = speakersAt;
    last.listener = listenerAt;
    last.srcRot = lastScene.srcRot;
    ExportWav(last);
    const std::size_t frames = static_cast<std::size_t>(lastFrame + 4096);
    const std::size_t firstFrame = static_cast<std::size_t>(lesson.events.front().frame);
    const std::vector<float> start = WavFrames(job.output, 0, firstFrame);
    ASSERT_FALSE(start.empty());
    EXPECT_TRUE(start == WavFrames(first.output, 0, firstFrame)) << "before the first change";
    const std::vector<float> end = WavFrames(job.output, lastFrame, frames);
    ASSERT_FALSE(end.empty());
    EXPECT_TRUE(end == WavFrames(last.output, lastFrame, frames)) << "after the last change";
    EXPECT_FALSE(end == WavFrames(first.output, lastFrame, frames)) << "the lesson is not heard";

    // Played back in the window: the sprites end where they were, the speakers turned as they were.
    {
        WindowStart start;
        start.replay = std::make_shared<const Lesson>(lesson);
        TfrmVortelle form(start);
        form.show();
        EXPECT_TRUE(form.Replaying());
        ASSERT_TRUE(PlayFor(lastFrame + 1024));
        QTest::qWait(50);
        EXPECT_FALSE(form.Replaying());
        EXPECT_EQ(Listener(form)->geometry(), listenerAt);
        EXPECT_EQ(Speakers(form)->geometry(), speakersAt);
        EXPECT_EQ(Label(form, "lbSrcRot")->text(), srcRotShown);
        form.close();
    }

    // The user takes over: a press on a sprite ends the playing back, and the sprites stay.
    {
        WindowStart start;
        start.replay = std::make_shared<const Lesson>(lesson);
        TfrmVortelle form(start);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(PlayFor(256));
        ASSERT_TRUE(form.Replaying());
        const QRect listener = Listener(form)->geometry();
        Pointer pointer(form);
        pointer.Press(Qt::LeftButton, CentreOf(Listener(form)));
        pointer.Release(Qt::LeftButton);
        EXPECT_FALSE(form.Replaying());
        ASSERT_TRUE(PlayFor(lastFrame + 1024));
        EXPECT_EQ(Listener(form)->geometry(), listener);
        form.close();
    }
    EXPECT_TRUE(boxes.Seen().empty());
}

// R asks where to save, in a dialog answered here as a user would (the path written in its file
// name, then Save), and records from then on; R again saves the lesson and stops.
TEST(LessonWindow, RAsksWhereToSaveAndRAgainSaves)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's file dialog reads the folder on a thread of Qt's own, whose locks "
                    "ThreadSanitizer cannot see";
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath("keys.json");
    MessageBoxes boxes;
    TfrmVortelle form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(PlayFor(1024)) << "no music plays";
    QTest::keyClick(&form, Qt::Key_Right); // before the recording: not in it

    bool answered = false;
    QTimer answer;
    answer.callOnTimeout([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!dialog || answered || !dialog->isActiveWindow() || !name || !dialog->isAncestorOf(name))
            return;
        name->setText(path);
        answered = true;
        QMetaObject::invokeMethod(dialog, "accept"); // as its Save button does
    });
    answer.start(20ms);
    QTest::keyClick(&form, Qt::Key_R);
    answer.stop();
    ASSERT_TRUE(answered) << "no save dialog with the focus in its file name";
    ASSERT_NE(form.Recorder(), nullptr);
    EXPECT_FALSE(QFile::exists(path)) << "saved before R again";

    ASSERT_TRUE(PlayFor(512));
    QTest::keyClick(&form, Qt::Key_Right);
    QTest::keyClick(&form, Qt::Key_Space);
    QTest::keyClick(&form, Qt::Key_Space);
    QTest::keyClick(&form, Qt::Key_R);
    EXPECT_EQ(form.Recorder(), nullptr);
    ASSERT_TRUE(QFile::exists(path));
    const Lesson lesson = ReadLesson(path);
    // The start is where the recording began: the listener a pixel to the right, then another.
    EXPECT_GT(lesson.start.scene.distance, 5.0f);
    ASSERT_EQ(lesson.events.size(), 3u);
    EXPECT_GT(std::get<SceneChange>(lesson.events[0].change).values.distance, lesson.start.scene.distance);
    EXPECT_GE(lesson.events[0].frame, 1024u);
    EXPECT_TRUE(std::get<PauseChange>(lesson.events[1].change).on);
    EXPECT_FALSE(std::get<PauseChange>(lesson.events[2].change).on);
    form.close();
    EXPECT_TRUE(boxes.Seen().empty());
}

} // namespace
