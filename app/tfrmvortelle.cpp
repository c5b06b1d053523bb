#include "app/tfrmvortelle.h"

#include "app/errorreport.h"
#include "app/labelfonts.h"
#include "app/storedlayout.h"
#include "app/timage.h"
#include "audio/musicfile.h"
#include "audio/playback.h"
#include "render/paintsprite.h"
#include "resources/resourcelookup.h"
#include "scene/cursorpin.h"
#include "scene/formatvalue.h"
#include "scene/measure.h"
#include "scene/movesprite.h"
#include "scene/turnangle.h"
#include "ui_tfrmvortelle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <stdexcept>

namespace {

// The application-wide cursor is one state, hidden or not: a press hides it however often it
// comes, and a release or a move without buttons shows each control's own cursor again.
void HideScreenCursor()
{
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(Qt::BlankCursor);
    else
        QApplication::setOverrideCursor(Qt::BlankCursor);
}

void RestoreScreenCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

TImage& AsImage(QObject* sender)
{
    auto* image = qobject_cast<TImage*>(sender);
    if (!image)
        throw std::runtime_error("Invalid class typecast");
    return *image;
}

// A sprite's bitmap from the resources, decoded.
QImage SpriteBitmap(const QString& name)
{
    QImage bitmap;
    if (!bitmap.loadFromData(LoadResource(name, QStringLiteral("Bitmap")), "BMP"))
        throw std::runtime_error("Bitmap image is not valid");
    return bitmap;
}

// Tells a control to show its picture again however the repaint ends: after a failure it shows
// the plain grey the picture was filled with.
class PictureChangedOnExit {
public:
    explicit PictureChangedOnExit(TImage& image)
        : image_(image)
    {
    }
    ~PictureChangedOnExit() { image_.PictureChanged(); }
    PictureChangedOnExit(const PictureChangedOnExit&) = delete;
    PictureChangedOnExit& operator=(const PictureChangedOnExit&) = delete;

private:
    TImage& image_;
};

} // namespace

TfrmVortelle::TfrmVortelle(const QString& musicFile, QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::TfrmVortelle>())
    , musicFile_(musicFile)
{
    ui_->setupUi(this);
    // A dialog frame: caption, system menu and close box; no minimise or maximise box, and the
    // fixed size of the layout cannot be dragged.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    FitLabelFonts({ui_->lbDistance, ui_->lbDistance1, ui_->lbRelative, ui_->lbRelative1, ui_->lbCamRot,
                   ui_->lbCamRot1, ui_->lbSrcRot, ui_->lbSrcRot1});
    PlaceOnScreen();

    ReportErrors(this, [this] { FormCreate(this); });
}

// At the stored place where the window fits on a screen there; elsewhere, where it could not be
// seen whole, centred on the screen that holds the pointer.
void TfrmVortelle::PlaceOnScreen()
{
    const QRect stored(kStoredWindowPosition, size());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(stored)) {
            move(kStoredWindowPosition);
            return;
        }
    }
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        move(kStoredWindowPosition);
        return;
    }
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

// The music stops with its member, before the scene it reads goes.
TfrmVortelle::~TfrmVortelle() = default;

void TfrmVortelle::FormCreate(QObject*)
{
    Store(SrcRot, 0.0f);
    Store(Distance, 0.0f);
    Store(CamRot, 0.0f);
    Store(RelAngle, 0.0f);
    UpdateScene();
    Scene& scene = *this;
    // The music starts off the window thread; what goes wrong there is shown here.
    music_ = std::make_unique<Playback>(
        scene, [this](const Playback::Tell& tell) { return MusicToPlay(tell); },
        [this](std::exception_ptr error) { ReportErrors(this, [&] { std::rethrow_exception(error); }); });
}

void TfrmVortelle::FormClose(QObject*)
{
    music_.reset();
}

void TfrmVortelle::closeEvent(QCloseEvent* event)
{
    ReportErrors(this, [this] { FormClose(this); });
    event->accept();
}

void TfrmVortelle::UpdateScene()
{
    ui_->lbCamRot->setText(FormatValue(Load(CamRot)));
    ui_->lbSrcRot->setText(FormatValue(Load(SrcRot)));

    const Measurement measured = MeasureScene(SpriteCentre(ui_->imSrc->geometry()),
                                              SpriteCentre(ui_->imCam->geometry()), Load(CamRot));
    Store(Distance, measured.Distance);
    ui_->lbDistance->setText(FormatValue(Load(Distance)));
    Store(RelAngle, measured.RelAngle);
    ui_->lbRelative->setText(FormatValue(Load(RelAngle)));

    DrawSprite(ui_->imCam, Load(CamRot));
    DrawSprite(ui_->imSrc, Load(SrcRot));
}

// The handlers keep no drag state: whether a drag goes on is read from the buttons of each move,
// and its reference point is CursorAnchor, the screen position of the last press on a sprite or of
// the last move step.

void TfrmVortelle::ShapeMouseDown(QObject* Sender, Qt::MouseButton, Qt::MouseButtons, int X, int Y)
{
    ReportErrors(this, [&] {
        HideScreenCursor();
        // The anchor is where the button went down, in screen coordinates. The cursor may have
        // moved on by the time the press gets here; the first move then counts that movement
        // too, and a turn puts the cursor back on the point of the press.
        CursorAnchor = AsImage(Sender).mapToGlobal(QPoint(X, Y));
    });
}

void TfrmVortelle::ShapeMouseUp(QObject*, Qt::MouseButton, Qt::MouseButtons, int, int)
{
    RestoreScreenCursor();
}

void TfrmVortelle::ShapeMouseMove(QObject* Sender, Qt::MouseButtons Shift, int, int)
{
    ReportErrors(this, [&] {
        const bool moving = Shift.testFlag(Qt::LeftButton);
        const bool turning = Shift.testFlag(Qt::RightButton);
        if (!moving && !turning) {
            RestoreScreenCursor();
            return;
        }

        const QPoint cursor = QCursor::pos();
        const int dx = cursor.x() - CursorAnchor.x();
        const int dy = cursor.y() - CursorAnchor.y();
        if (dx == 0 && dy == 0)
            return; // nothing moved, as after the cursor was put back on the anchor

        if (moving) {
            TImage& sprite = AsImage(Sender);
            sprite.move(MovedSprite(sprite.geometry(), dx, dy, size()).topLeft());
            CursorAnchor = cursor;
        }
        if (turning && dy != 0) {
            std::atomic<float>& angle = Sender == ui_->imCam ? CamRot : SrcRot;
            Store(angle, TurnedAngle(Load(angle), dy));
        }

        // Back on the anchor after a turn; a move step leaves the cursor where it is. Where the
        // window system cannot move the pointer, the next movement is measured from where it
        // stayed.
        CursorAnchor = PinCursor(
            CursorAnchor, cursor, [](QPoint at) { QCursor::setPos(at); }, [] { return QCursor::pos(); });

        UpdateScene();
    });
}

void TfrmVortelle::DrawSprite(TImage* Image, float Angle)
{
    // The picture is grey before the bitmap is looked for, so a repaint that fails leaves it grey.
    PrepareSurface(Image->Picture(), Image->size(), kBackgroundGrey);
    const PictureChangedOnExit repaint(*Image);
    const QImage bitmap =
        SpriteBitmap(Image == ui_->imCam ? QStringLiteral("Listener") : QStringLiteral("Speakers"));
    PaintSprite(bitmap, Image->Picture(), Angle);
}

QByteArray TfrmVortelle::MusicToPlay(const Playback::Tell& tell)
{
    if (!musicFile_.isEmpty()) {
        try {
            return ReadPlayableMusicFile(musicFile_);
        } catch (const MusicFileError& error) {
            tell(std::make_exception_ptr(
                std::runtime_error(std::string(error.what()) + ". The built-in music plays instead")));
        }
    }
    return EmbeddedMusic();
}
