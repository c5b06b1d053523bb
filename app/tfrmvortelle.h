#pragma once

#include "app/musicchoice.h"
#include "app/soundsettings.h"
#include "audio/playback/playback.h"
#include "lessons/lesson.h"
#include "render/spritepictures.h"
#include "scene/scene.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

class AbxLog;
class AbxWindow;
class LensWindow;
class LessonCursor;
class LessonRecorder;
class QTimer;
class FieldMapView;
class LevelMeters;
class NativeWindowWatch;
class TImage;

namespace Ui {
class TfrmVortelle;
}

// How the window starts: its music, where the sprites stand and how they are turned, and the
// sound's volume and device.
struct WindowStart {
    QString musicFile; // a music file to play instead of the embedded music; empty for that one
    QRect speakers;    // empty for the stored layout's place
    QRect listener;    // the same
    float srcRot = 0.0f;
    float camRot = 0.0f;
    int volumeDb = 0;   // the master volume, from OutputStage::kMinVolumeDb to kMaxVolumeDb
    QString device;     // the output device's name; empty for the default one
    MixChoice mix;      // the mix or pan law heard at the start
    QString recordFile; // the lesson to record from the start, written when the window closes
    // A lesson to play back: its music, where it started, then its changes as the music reaches
    // their frames. In place of musicFile, the places and angles, the volume and the mix.
    std::shared_ptr<const Lesson> replay;
    AbxLog* abxLog = nullptr; // where the blind test's trials go; it outlives the window
};

// The program's one window: the speaker pair and the listener on a grey field, the four values of
// the scene, and the music that follows them.
//
// The controls come from the stored layout (app/tfrmvortelle.ui), which also binds the three mouse
// handlers to both images. The scene values are this window's own (scene/scene.h): the window
// thread writes them and the audio thread reads them while the music plays. The playback is a
// member, so it stops, and with it the audio thread's reading, before the scene goes.
class TfrmVortelle : public QWidget, private Scene {
    Q_OBJECT

public:
    // musicFile: a music file to play instead of the embedded music; empty for the embedded one.
    explicit TfrmVortelle(const QString& musicFile = {}, QWidget* parent = nullptr);
    explicit TfrmVortelle(const WindowStart& start, QWidget* parent = nullptr);
    ~TfrmVortelle() override;

    // The lesson being recorded, if one is (R, --record), and whether a lesson is being played back.
    const LessonRecorder* Recorder() const { return recorder_.get(); }
    bool Replaying() const;

public slots:
    // The window's life: created with the scene reset, its values shown and the music started;
    // closed with the music stopped.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);

    // Both sprites' mouse: a left-button drag moves the sprite, a right-button drag turns it.
    void ShapeMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);
    void ShapeMouseMove(QObject* Sender, Qt::MouseButtons Shift, int X, int Y);
    void ShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A music file dropped on the window plays.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Tab and Shift+Tab choose the sprite that the keys move and turn.
    bool focusNextPrevChild(bool next) override;

private:
    void PlaceOnScreen();
    // Measures the scene, writes the four value labels, repaints both sprites and hands the
    // scene to the field map.
    // `exact`: the values to store in place of those measured (a lesson's, to the bit).
    void UpdateScene(const std::optional<SceneValues>& exact = {});
    // Repaints a sprite control, turned by Angle degrees: imCam gets the listener, any other
    // control the speaker pair. A sprite's bitmap is looked for in the resources when it is first
    // drawn, and kept once found; while it is missing, the control shows plain grey and the repaint
    // fails with the resource's name.
    void DrawSprite(TImage* Image, float Angle);
    // Shows what the playback's thread told: a warning or an error box. The binaural mix found
    // missing puts the title back to the exact one.
    void ShowPlaybackReport(std::exception_ptr error);

    // The keyboard: the sprite that the keys act on, chosen with Tab and marked; the listener when
    // a key comes before any was chosen. False for a key that the window does not take.
    TImage* ChosenSprite();
    void ChooseSprite(TImage* sprite);
    bool TakeKey(int key, Qt::KeyboardModifiers modifiers);
    // The chosen sprite moved by `move` pixels and turned as a right drag `turnPixels` down would.
    void MoveChosenSprite(QPoint move, int turnPixels);
    // Both sprites back where they started, at the angles they started with.
    void ResetScene();

    // Plays the music file at `path` in place of what plays, once it has been read and checked;
    // a file that cannot serve leaves the music that plays, and a box says why.
    void PlayFile(const QString& path);
    // Ctrl+O: asks for a music file and plays it.
    void OpenMusicFile();
    // Starts the music that musicChoice_ gives.
    void StartMusic();
    // The master volume, mute and pause: kept in sound_, set on the output stage, and said below
    // the meters.
    void SetSound(const SoundSettings& sound);
    // What a screen reader says of a sprite: its name, and its place and angle.
    void DescribeSprites();

    // The title after what plays and the mix that is heard (app/windowtitle.h).
    void UpdateTitle();
    // Asks the playback for `choice`; false where that is the binaural mix and it cannot be heard.
    bool AskPlayback(const MixChoice& choice);
    // Asks the playback for heard_, or for `law` in its place; the title follows.
    void HearMix();
    void HearLaw(Law law);
    // The lens (G): opened beside the window, or closed.
    void ShowLens(bool shown);
    // The blind A/B/X test (X): its window opened with the law heard as A; while it runs, what it
    // plays is heard in place of heard_, at matched loudness, and named nowhere.
    void OpenAbxTest();
    bool AbxRunning() const;
    bool HearHidden(Law law);

    // Lessons (docs/lessons.md). Recording: from now on into `path`, each change kept with the
    // music's frame; saved (and ended) when the window closes, however it closes, when R is
    // pressed again, and when other music plays.
    void StartRecording(const QString& path);
    void SaveRecording();
    void Record(const LessonChange& change);
    LessonState CurrentState() const;
    // R: asks where to save and records; while recording, saves and stops.
    void RecordKey();
    // Playing back: the lesson's start, then on a timer the changes whose frame the music has
    // reached. A move, turn or sound key of the user's ends it.
    void StartReplay(const Lesson& lesson);
    void ReplayDue();
    void EndReplay();
    void ApplyChange(const LessonChange& change);
    // Where a law, the binaural mix or a distance model is chosen or applied: heard, and recorded
    // as heard (the binaural mix may be missing).
    void SetLaw(Law law);
    void SetBinaural(bool binaural);
    void SetDistanceModel(DistanceModel model);
    // The sprites placed for the scene `values` (the speakers kept where they are where the
    // listener fits) and the values themselves stored, as the sound takes them, to the bit.
    void PlaceScene(const SceneValues& values);

    std::unique_ptr<Ui::TfrmVortelle> ui_;
    QPoint CursorAnchor;  // screen position that a drag measures its movement from
    bool pointerMovable_; // whether the window system lets a turn put the pointer back
    WindowStart start_;
    MusicChoice musicChoice_;            // what plays, and its title
    MixChoice heard_;                    // the mix or pan law heard
    Law lawBeforeBinaural_ = Law::Exact; // what B goes back to
    SpritePictures listenerPictures_;
    SpritePictures speakersPictures_;
    TImage* chosen_ = nullptr;           // the sprite that the keys act on, marked; none until a key asks
    std::unique_ptr<Playback> playback_; // from FormCreate until FormClose
    SoundSettings sound_;
    LevelMeters* meters_ = nullptr;    // the window's child
    FieldMapView* fieldMap_ = nullptr; // the window's child, behind everything on the field
    // Closes the window when the window system destroys its native window underneath it.
    std::unique_ptr<NativeWindowWatch> nativeWindowWatch_;
    std::unique_ptr<LensWindow> lens_;         // made at the first G; reads the scene and heard_
    std::unique_ptr<LessonRecorder> recorder_; // while a lesson is recorded
    QString recordFile_;
    std::optional<SceneValues> recordedScene_;   // the last scene recorded, to keep only changes
    std::vector<LessonEvent> replayEvents_;      // at the music's rate
    std::unique_ptr<LessonCursor> replayCursor_; // while a lesson is played back
    QTimer* replayTimer_ = nullptr;              // the window's child
    std::unique_ptr<AbxWindow> abx_;             // made at the first X
};
