#pragma once

#include "app/timage.h"
#include "audio/audiolayer.h"
#include "scene/scene.h"
#include "ui_tfrmvortelle.h"

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

// The program's one window: the speaker pair and the listener on a grey field, the four values of
// the scene, and the music that follows them.
//
// The controls come from the stored layout (resources/tfrmvortelle.ui), which also binds the three
// mouse handlers to both images. The scene values are this window's own; the window thread writes
// them and the audio thread reads them (scene/scene.h).
class TfrmVortelle : public QWidget, public Ui::TfrmVortelle, private Scene {
    Q_OBJECT

public:
    // musicFile: a module to play instead of the embedded music; empty for the embedded one.
    explicit TfrmVortelle(const QString& musicFile = {}, QWidget* parent = nullptr);
    ~TfrmVortelle() override;

    const Scene& SceneValues() const { return *this; }

public slots:
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void ShapeMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X, int Y);
    void ShapeMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::MouseButtons Shift, int X,
                        int Y);
    void ShapeMouseMove(QObject* Sender, Qt::MouseButtons Shift, int X, int Y);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateScene();
    // Repaints a sprite control, turned by Angle degrees: imCam gets the listener, any other
    // control the speaker pair.
    void DrawSprite(TImage* Image, float Angle);
    void StartPlayback();
    AudioHandle LoadUserMusic();
    void StopPlayback();

    QPoint CursorAnchor; // screen position that a drag measures its movement from
    QString MusicFile;
    bool OwnsAudio = false; // the audio layer plays for this window and reads its scene
    QTimer OutputWatch;     // brings the sound back when the output device returns
};
