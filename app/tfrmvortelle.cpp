#include "app/tfrmvortelle.h"

#include "app/errorreport.h"

#include <QCloseEvent>

namespace {

// Where the window's frame is placed, as the layout stores it.
constexpr QPoint kStoredPosition(669, 133);

} // namespace

TfrmVortelle::TfrmVortelle(const QString& musicFile, QWidget* parent)
    : QWidget(parent)
    , MusicFile(musicFile)
{
    setupUi(this);
    // A dialog frame: caption, system menu and close box; no minimise or maximise box, and the
    // fixed size of the layout cannot be dragged.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    move(kStoredPosition);

    ReportErrors(this, [this] { FormCreate(this); });
}

void TfrmVortelle::FormCreate(QObject*)
{
    Store(SrcRot, 0.0f);
    Store(Distance, 0.0f);
    Store(CamRot, 0.0f);
    Store(RelAngle, 0.0f);
    UpdateScene();
    StartPlayback();
}

void TfrmVortelle::FormClose(QObject*)
{
    StopPlayback();
}

// The audio thread reads this window's scene until the audio layer is freed, which closing the
// window does; a window destroyed without being closed must free it too.
TfrmVortelle::~TfrmVortelle()
{
    if (OwnsAudio)
        StopPlayback();
}

void TfrmVortelle::closeEvent(QCloseEvent* event)
{
    ReportErrors(this, [this] { FormClose(this); });
    event->accept();
}
