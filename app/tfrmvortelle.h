#pragma once

#include "audio/playback.h"
#include "scene/scene.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <memory>

class TImage;

namespace Ui {
class TfrmVortelle;
}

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
    // musicFile: a module to play instead of the embedded music; empty for the embedded one.
    explicit TfrmVortelle(const QString& musicFile = {}, QWidget* parent = nullptr);
    ~TfrmVortelle() override;

public slots:
    // The window's life: created with the scene reset, its values shown and the music started;
    // closed with the music stopped.
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);

    // Both sprites' mouse: a left-button drag moves the sprite, a right-button drag turns it.
    void ShapeMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X,
                        int Y);
    void ShapeMouseMove(QObject* Sender, Qt::MouseButtons Shift, int X, int Y);
    void ShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PlaceOnScreen();
    // Measures the scene, writes the four value labels and repaints both sprites.
    void UpdateScene();
    // Repaints a sprite control, turned by Angle degrees: imCam gets the listener, any other
    // control the speaker pair.
    void DrawSprite(TImage* Image, float Angle);
    // The user's music when it serves; otherwise, after telling the user why, the built-in music.
    // Called on the playback's thread, which hands what it tells to the window thread.
    QByteArray MusicToPlay(const Playback::Tell& tell);

    std::unique_ptr<Ui::TfrmVortelle> ui_;
    QPoint CursorAnchor; // screen position that a drag measures its movement from
    QString musicFile_;
    std::unique_ptr<Playback> music_; // from FormCreate until FormClose
};
