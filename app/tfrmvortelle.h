#pragma once

#include "app/musicchoice.h"
#include "app/soundsettings.h"
#include "audio/playback/playback.h"
#include "render/spritepictures.h"
#include "scene/scene.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <exception>
#include <memory>

class LensWindow;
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
    int volumeDb = 0; // the master volume, from OutputStage::kMinVolumeDb to kMaxVolumeDb
    QString device;   // the output device's name; empty for the default one
    MixChoice mix;    // the mix or pan law heard at the start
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
    void UpdateScene();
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
    // Asks the playback for heard_, or for `law` in its place; the title follows.
    void HearMix();
    void HearLaw(Law law);
    // The lens (G): opened beside the window, or closed.
    void ShowLens(bool shown);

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
    std::unique_ptr<LensWindow> lens_; // made at the first G; reads the scene and heard_
};
