#include "app/tfrmvortelle.h"

#include "app/abxwindow.h"
#include "app/errorreport.h"
#include "app/fieldmapview.h"
#include "app/keyactions.h"
#include "app/keys.h"
#include "app/labelfonts.h"
#include "app/lenswindow.h"
#include "app/levelmeters.h"
#include "app/nativewindowwatch.h"
#include "app/storedlayout.h"
#include "app/timage.h"
#include "app/windowtitle.h"
#include "audio/common/audiosettings.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/outputstage.h"
#include "audio/playback/playback.h"
#include "lessons/lessoncursor.h"
#include "lessons/lessonrecorder.h"
#include "resources/resourcelookup.h"
#include "scene/cursorpin.h"
#include "scene/formatvalue.h"
#include "scene/measure.h"
#include "scene/movesprite.h"
#include "scene/turnangle.h"

#include "ui_tfrmvortelle.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace {

// The lesson being recorded, for a program that ends without closing its window: Qt's X11 plugin
// calls exit() when the connection to the X server breaks.
const LessonRecorder* g_recorder = nullptr;
QString g_recordFile;

void SaveRecordingAtExit()
{
    if (!g_recorder)
        return;
    try {
        g_recorder->Save(g_recordFile);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vortelle: %s\n", error.what());
    }
}

bool SameScene(const SceneValues& a, const SceneValues& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// How often a lesson played back looks at the music's clock: about a frame of the screen.
constexpr int kReplayIntervalMs = 10;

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

// A sprite's bitmap from the resources, decoded. Qt reads BMP itself; a reader left to detect the
// format, even one told the format, would first load every image format plugin to ask it.
QImage SpriteBitmap(const QString& name)
{
    QByteArray bytes = LoadResource(name, QStringLiteral("Bitmap"));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "BMP");
    reader.setAutoDetectImageFormat(false);
    const QImage bitmap = reader.read();
    if (bitmap.isNull())
        throw std::runtime_error("Bitmap image is not valid");
    return bitmap;
}

// The meters' distance from the field's top and right edges.
constexpr int kMetersMargin = 6;

} // namespace

TfrmVortelle::TfrmVortelle(const QString& musicFile, QWidget* parent)
    : TfrmVortelle(
        [&musicFile] {
            WindowStart start;
            start.musicFile = musicFile;
            return start;
        }(),
        parent)
{
}

TfrmVortelle::TfrmVortelle(const WindowStart& start, QWidget* parent)
    : QWidget(parent)
    , ui_(std::make_unique<Ui::TfrmVortelle>())
    , pointerMovable_(PlatformMovesPointer(QGuiApplication::platformName()))
    , start_(start)
    , musicChoice_(start.replay ? start.replay->musicFile : start.musicFile)
    , heard_(start.mix)
    , listenerPictures_(kBackgroundGrey)
    , speakersPictures_(kBackgroundGrey)
    , sound_(start.volumeDb)
{
    ui_->setupUi(this);
    // A dialog frame: caption, system menu and close box; no minimise or maximise box, and the
    // fixed size of the layout cannot be dragged.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint
                   | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The layout's fonts (its colours are the form's palette).
    setFont(PixelFont(QStringLiteral("MS Sans Serif")));
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        label->setFont(PixelFont(QStringLiteral("Tahoma")));
    ui_->lbInstructions->setFont(PixelFont(QStringLiteral("Courier New")));
    FitLabelFonts({ui_->lbDistance, ui_->lbDistance1, ui_->lbRelative, ui_->lbRelative1, ui_->lbCamRot,
                   ui_->lbCamRot1, ui_->lbSrcRot, ui_->lbSrcRot1});
    PlaceOnScreen();
    nativeWindowWatch_ = std::make_unique<NativeWindowWatch>(*this);
    setFocusPolicy(Qt::StrongFocus); // the keys come to the window, which passes them to a sprite
    ui_->imSrc->setAccessibleName(tr("Speakers"));
    ui_->imCam->setAccessibleName(tr("Listener"));
    if (start_.speakers.isEmpty())
        start_.speakers = kStoredSpeakers;
    if (start_.listener.isEmpty())
        start_.listener = kStoredListener;
    ui_->imSrc->setGeometry(start_.speakers);
    ui_->imCam->setGeometry(start_.listener);
    UpdateTitle();

    // The meters on the field's free top-right corner, beneath the sprites.
    meters_ = new LevelMeters(this);
    meters_->move(width() - meters_->width() - kMetersMargin, kMetersMargin);
    meters_->lower();
    fieldMap_ = new FieldMapView(this);
    fieldMap_->lower();
    setAcceptDrops(true);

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
TfrmVortelle::~TfrmVortelle()
{
    if (g_recorder == recorder_.get())
        g_recorder = nullptr;
}

void TfrmVortelle::FormCreate(QObject*)
{
    Store(SrcRot, start_.srcRot);
    Store(Distance, 0.0f);
    Store(CamRot, start_.camRot);
    Store(RelAngle, 0.0f);
    UpdateScene();
    SetSound(sound_);
    StartMusic();
    if (start_.replay)
        StartReplay(*start_.replay);
    if (!start_.recordFile.isEmpty())
        StartRecording(start_.recordFile);
}

void TfrmVortelle::StartMusic()
{
    Scene& scene = *this;
    // The music starts off the window thread; what goes wrong there is shown here, and the title
    // follows what it found to play.
    playback_ = std::make_unique<Playback>(
        scene, musicChoice_.Music(), [this](std::exception_ptr error) { ShowPlaybackReport(error); },
        [this](const QString& title) {
            musicChoice_.SetPieceTitle(title);
            UpdateTitle();
        },
        start_.device.toStdString());
    HearMix();
}

bool TfrmVortelle::AskPlayback(const MixChoice& choice)
{
    if (!playback_)
        return true;
    playback_->SetDistanceModel(choice.model);
    playback_->SetLoudnessMatch(choice.matchLoudness);
    if (choice.law == Law::Binaural)
        return playback_->SetBinaural(true);
    playback_->SetLaw(choice.law);
    return true;
}

void TfrmVortelle::HearMix()
{
    if (!AskPlayback(heard_))
        heard_.law = lawBeforeBinaural_;
    UpdateTitle();
}

void TfrmVortelle::HearLaw(Law law)
{
    if (law == Law::Binaural && heard_.law != Law::Binaural)
        lawBeforeBinaural_ = heard_.law;
    heard_.law = law;
    HearMix();
}

void TfrmVortelle::PlayFile(const QString& path)
{
    try {
        musicChoice_.Choose(path);
    } catch (const MusicFileError& error) {
        ShowWarning(this,
                    QString::fromLocal8Bit(error.what()) + QStringLiteral(". The music that plays goes on"));
        return;
    }
    // A lesson is of one music: the one being recorded ends here, the one played back too; and
    // a blind test compares laws on one music.
    EndReplay();
    if (abx_)
        abx_->End();
    ReportErrors(this, [this] { SaveRecording(); });
    playback_.reset();
    UpdateTitle();
    StartMusic();
}

void TfrmVortelle::OpenMusicFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Play a music file"), musicChoice_.Folder(),
                                                      MusicFileFilter(PlayableExtensions()));
    if (!path.isEmpty())
        PlayFile(path);
}

void TfrmVortelle::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() == 1 && urls.front().isLocalFile())
        event->acceptProposedAction();
}

void TfrmVortelle::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    const QString path = urls.front().toLocalFile();
    // After the drop is over: the source waits for it, and a box may follow.
    QTimer::singleShot(0, this, [this, path] { ReportErrors(this, [&] { PlayFile(path); }); });
}

void TfrmVortelle::SetSound(const SoundSettings& sound)
{
    const SoundSettings before = sound_;
    sound_ = sound;
    if (sound_.VolumeDb() != before.VolumeDb())
        Record(VolumeChange{static_cast<float>(sound_.VolumeDb())});
    if (sound_.Muted() != before.Muted())
        Record(MuteChange{sound_.Muted()});
    if (sound_.Paused() != before.Paused())
        Record(PauseChange{sound_.Paused()});
    OutputStage& stage = AudioOutputStage();
    stage.SetGain(sound_.Gain());
    stage.SetPaused(sound_.Paused());
    meters_->SetState(sound_.State());
}

// A refused music file is a warning (the built-in music plays in its place), and so is what the
// playback did in place of what was asked; anything else that stopped the music is an error.
void TfrmVortelle::ShowPlaybackReport(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MusicFileError& refused) {
        ShowWarning(this, QString::fromLocal8Bit(refused.what()));
    } catch (const Playback::Warning& warning) {
        ShowWarning(this, QString::fromLocal8Bit(warning.what()));
    } catch (const BinauralUnavailable& refused) {
        if (heard_.law == Law::Binaural) { // asked for before the playback found it missing
            Record(BinauralChange{false}); // what is heard
            heard_.law = lawBeforeBinaural_;
            HearMix();
        }
        ShowWarning(this, QString::fromLocal8Bit(refused.what()));
    } catch (const std::exception& failure) {
        ShowError(this, QString::fromLocal8Bit(failure.what()));
    }
}

void TfrmVortelle::FormClose(QObject*)
{
    playback_.reset();
}

void TfrmVortelle::closeEvent(QCloseEvent* event)
{
    ShowLens(false);
    EndReplay();
    ReportErrors(this, [this] { SaveRecording(); });
    ReportErrors(this, [this] { FormClose(this); });
    event->accept();
}

void TfrmVortelle::UpdateScene(const std::optional<SceneValues>& exact)
{
    if (exact) {
        Store(CamRot, exact->camRot);
        Store(SrcRot, exact->srcRot);
    }
    ui_->lbCamRot->setText(FormatValue(Load(CamRot)));
    ui_->lbSrcRot->setText(FormatValue(Load(SrcRot)));

    const Measurement measured = MeasureScene(SpriteCentre(ui_->imSrc->geometry()),
                                              SpriteCentre(ui_->imCam->geometry()), Load(CamRot));
    Store(Distance, exact ? exact->distance : measured.Distance);
    ui_->lbDistance->setText(FormatValue(Load(Distance)));
    Store(RelAngle, exact ? exact->relAngle : measured.RelAngle);
    ui_->lbRelative->setText(FormatValue(Load(RelAngle)));
    if (recorder_) {
        const SceneValues now = ReadScene(static_cast<const Scene&>(*this));
        if (!recordedScene_ || !SameScene(now, *recordedScene_)) {
            Record(SceneChange{now});
            recordedScene_ = now;
        }
    }

    DrawSprite(ui_->imCam, Load(CamRot));
    DrawSprite(ui_->imSrc, Load(SrcRot));
    DescribeSprites();
    fieldMap_->SetScene(FieldScene{SpriteCentre(ui_->imSrc->geometry()), Load(SrcRot), Load(CamRot)});
}

void TfrmVortelle::UpdateTitle()
{
    if (AbxRunning()) {
        setWindowTitle(WindowTitle(musicChoice_.PieceTitle(), MixChoice{}) + tr(" (A/B/X test)"));
        return;
    }
    setWindowTitle(WindowTitle(musicChoice_.PieceTitle(), heard_));
}

void TfrmVortelle::OpenAbxTest()
{
    if (!abx_) {
        abx_ = std::make_unique<AbxWindow>([this](Law law) { return HearHidden(law); },
                                           [this] {
                                               HearMix(); // what was heard before the test
                                           },
                                           start_.abxLog, this);
    }
    // What would show the law heard is put away while the test runs.
    ShowLens(false);
    fieldMap_->setVisible(false);
    abx_->Open(heard_.law, heard_.law == Law::Exact ? kDefaultLaw : Law::Exact);
}

bool TfrmVortelle::AbxRunning() const
{
    return abx_ && abx_->Running();
}

bool TfrmVortelle::HearHidden(Law law)
{
    const bool heard = AskPlayback(MixChoice{law, heard_.model, true});
    UpdateTitle();
    return heard;
}

void TfrmVortelle::ShowLens(bool shown)
{
    if (!shown) {
        if (lens_)
            lens_->close();
        return;
    }
    if (!lens_)
        lens_ = std::make_unique<LensWindow>(
            static_cast<const Scene&>(*this), [this] { return heard_; }, this);
    lens_->Open();
}

void TfrmVortelle::DescribeSprites()
{
    const auto describe = [](TImage* sprite, float angle) {
        sprite->setAccessibleDescription(
            tr("at %1, %2, turned %3 degrees").arg(sprite->x()).arg(sprite->y()).arg(FormatValue(angle)));
    };
    describe(ui_->imSrc, Load(SrcRot));
    describe(ui_->imCam, Load(CamRot));
}

TImage* TfrmVortelle::ChosenSprite()
{
    if (!chosen_)
        ChooseSprite(ui_->imCam);
    return chosen_;
}

void TfrmVortelle::ChooseSprite(TImage* sprite)
{
    if (chosen_)
        chosen_->SetMarked(false);
    chosen_ = sprite;
    chosen_->SetMarked(true);
}

bool TfrmVortelle::focusNextPrevChild(bool)
{
    // Two sprites: forwards and backwards both lead to the other one, the listener first.
    ChooseSprite(chosen_ == ui_->imCam ? ui_->imSrc : ui_->imCam);
    return true;
}

void TfrmVortelle::keyPressEvent(QKeyEvent* event)
{
    bool taken = false;
    ReportErrors(this, [&] { taken = TakeKey(event->key(), event->modifiers()); });
    if (!taken)
        QWidget::keyPressEvent(event);
}

bool TfrmVortelle::TakeKey(int key, Qt::KeyboardModifiers modifiers)
{
    const int step = KeyStep(modifiers);
    const KeyAction action = ActionOfKey(key, modifiers);
    if (AbxRunning()) {
        // The test's own keys; and nothing that would name or change what is heard.
        if (abx_->HandleKey(key, modifiers))
            return true;
        switch (action) {
        case KeyAction::SwitchMix:
        case KeyAction::HearLaw1:
        case KeyAction::HearLaw2:
        case KeyAction::HearLaw3:
        case KeyAction::HearLaw4:
        case KeyAction::HearLaw5:
        case KeyAction::StepDistanceModel:
        case KeyAction::SwitchLoudnessMatch:
        case KeyAction::ShowLens:
        case KeyAction::ShowFieldMap:
        case KeyAction::StartAbxTest:
            return true;
        default:
            break;
        }
    }
    switch (action) {
    case KeyAction::None:
    case KeyAction::ShowMeters:
    case KeyAction::ShowKeys:
    case KeyAction::ShowFieldMap:
    case KeyAction::ShowLens:
    case KeyAction::HideLens:
    case KeyAction::RecordLesson:
        break;
    default:
        EndReplay(); // the user takes over
    }
    switch (action) {
    case KeyAction::None:
        return false;
    case KeyAction::MoveLeft:
        MoveChosenSprite({-step, 0}, 0);
        break;
    case KeyAction::MoveRight:
        MoveChosenSprite({step, 0}, 0);
        break;
    case KeyAction::MoveUp:
        MoveChosenSprite({0, -step}, 0);
        break;
    case KeyAction::MoveDown:
        MoveChosenSprite({0, step}, 0);
        break;
    case KeyAction::TurnUp:
        MoveChosenSprite({}, -step);
        break;
    case KeyAction::TurnDown:
        MoveChosenSprite({}, step);
        break;
    case KeyAction::PutSceneBack:
        ResetScene();
        break;
    case KeyAction::Pause:
        SetSound(sound_.PauseToggled());
        break;
    case KeyAction::Mute:
        SetSound(sound_.MuteToggled());
        break;
    case KeyAction::VolumeUp:
        SetSound(sound_.Louder());
        break;
    case KeyAction::VolumeDown:
        SetSound(sound_.Quieter());
        break;
    case KeyAction::ShowMeters:
        meters_->setVisible(!meters_->isVisible());
        break;
    case KeyAction::OpenMusicFile:
        OpenMusicFile();
        break;
    case KeyAction::ShowKeys:
        QMessageBox::information(this, tr("Vortelle keys"), KeysHtml());
        break;
    case KeyAction::ShowFieldMap:
        fieldMap_->setVisible(!fieldMap_->isVisible());
        break;
    case KeyAction::SwitchMix:
        SetBinaural(heard_.law != Law::Binaural);
        break;
    case KeyAction::RecordLesson:
        RecordKey();
        break;
    case KeyAction::StartAbxTest:
        OpenAbxTest();
        break;
    case KeyAction::HearLaw1:
    case KeyAction::HearLaw2:
    case KeyAction::HearLaw3:
    case KeyAction::HearLaw4:
    case KeyAction::HearLaw5:
        SetLaw(*LawOfAction(action));
        break;
    case KeyAction::StepDistanceModel: {
        const auto* const at =
            std::find(std::begin(kDistanceModels), std::end(kDistanceModels), heard_.model);
        SetDistanceModel(at + 1 == std::end(kDistanceModels) ? kDistanceModels[0] : at[1]);
        break;
    }
    case KeyAction::SwitchLoudnessMatch:
        heard_.matchLoudness = !heard_.matchLoudness;
        HearMix();
        break;
    case KeyAction::ShowLens:
        ShowLens(!lens_ || !lens_->isVisible());
        break;
    case KeyAction::HideLens:
        ShowLens(false);
        break;
    }
    return true;
}

void TfrmVortelle::MoveChosenSprite(QPoint move, int turnPixels)
{
    TImage* sprite = ChosenSprite();
    if (!move.isNull())
        sprite->move(MovedSprite(sprite->geometry(), move.x(), move.y(), size()).topLeft());
    if (turnPixels != 0) {
        std::atomic<float>& angle = sprite == ui_->imCam ? CamRot : SrcRot;
        Store(angle, TurnedAngle(Load(angle), turnPixels));
    }
    UpdateScene();
}

void TfrmVortelle::ResetScene()
{
    ui_->imSrc->setGeometry(start_.speakers);
    ui_->imCam->setGeometry(start_.listener);
    Store(SrcRot, start_.srcRot);
    Store(CamRot, start_.camRot);
    UpdateScene();
}

// The handlers keep no drag state: whether a drag goes on is read from the buttons of each move,
// and its reference point is CursorAnchor, the screen position of the last press on a sprite or of
// the last move step.

void TfrmVortelle::ShapeMouseDown(QObject* Sender, Qt::MouseButton, Qt::MouseButtons, int, int)
{
    ReportErrors(this, [&] {
        EndReplay(); // the user takes over
        HideScreenCursor();
        // The anchor is where the button went down, in screen coordinates. The cursor may have
        // moved on by the time the press gets here; the first move then counts that movement
        // too, and a turn puts the cursor back on the point of the press. The point comes from the
        // window system with the press, as the cursor's position does: X and Y mapped through
        // Qt's idea of where the window is would miss it where a window manager has placed the
        // window without telling Qt (weston's does, for the window under XWayland).
        CursorAnchor = AsImage(Sender).PressedOnScreen();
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
        // window system cannot move the pointer, the next movement is measured from where it is.
        CursorAnchor =
            PinCursor(CursorAnchor, cursor, pointerMovable_, [](QPoint at) { QCursor::setPos(at); });

        UpdateScene();
    });
}

void TfrmVortelle::DrawSprite(TImage* Image, float Angle)
{
    const bool listener = Image == ui_->imCam;
    SpritePictures& pictures = listener ? listenerPictures_ : speakersPictures_;
    if (!pictures.HasBitmap()) {
        // Grey before the bitmap is looked for, so a repaint that fails leaves the control grey.
        Image->ShowPicture(pictures.Background(Image->size()));
        pictures.SetBitmap(SpriteBitmap(listener ? QStringLiteral("Listener") : QStringLiteral("Speakers")));
    }
    Image->ShowPicture(pictures.Turned(Angle, Image->size()));
}

void TfrmVortelle::SetBinaural(bool binaural)
{
    const bool before = heard_.law == Law::Binaural;
    if (binaural != before)
        HearLaw(binaural ? Law::Binaural : lawBeforeBinaural_);
    if ((heard_.law == Law::Binaural) != before)
        Record(BinauralChange{heard_.law == Law::Binaural}); // what is heard
}

void TfrmVortelle::SetLaw(Law law)
{
    const Law before = heard_.law;
    HearLaw(law);
    if (heard_.law != before)
        Record(LawChange{heard_.law}); // what is heard
}

void TfrmVortelle::SetDistanceModel(DistanceModel model)
{
    if (heard_.model == model)
        return;
    heard_.model = model;
    HearMix();
    Record(DistanceModelChange{model});
}

LessonState TfrmVortelle::CurrentState() const
{
    LessonState state;
    state.scene = ReadScene(static_cast<const Scene&>(*this));
    state.binaural = heard_.law == Law::Binaural;
    state.law = state.binaural ? lawBeforeBinaural_ : heard_.law;
    state.distanceModel = heard_.model;
    state.volumeDb = static_cast<float>(sound_.VolumeDb());
    state.mute = sound_.Muted();
    state.pause = sound_.Paused();
    return state;
}

void TfrmVortelle::Record(const LessonChange& change)
{
    if (recorder_)
        recorder_->Record(AudioMusicFrames(), change);
}

void TfrmVortelle::StartRecording(const QString& path)
{
    recorder_ = std::make_unique<LessonRecorder>(kMusicSampleRate, musicChoice_.File(), CurrentState());
    recordFile_ = path;
    recordedScene_ = CurrentState().scene;
    g_recorder = recorder_.get();
    g_recordFile = path;
    static const bool atExit = std::atexit(SaveRecordingAtExit) == 0;
    (void)atExit;
}

void TfrmVortelle::SaveRecording()
{
    if (!recorder_)
        return;
    // Kept while it cannot be saved, so that R, or the close, tries again.
    recorder_->Save(recordFile_);
    recorder_.reset();
    g_recorder = nullptr;
    recordedScene_.reset();
}

void TfrmVortelle::RecordKey()
{
    if (recorder_) {
        SaveRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, tr("Record a lesson"), QString(),
                                                      tr("Lessons (*.json);;All files (*)"));
    if (!path.isEmpty())
        StartRecording(path);
}

bool TfrmVortelle::Replaying() const
{
    return replayCursor_ != nullptr;
}

void TfrmVortelle::StartReplay(const Lesson& lesson)
{
    replayEvents_ = EventsAtRate(lesson, kMusicSampleRate);
    replayCursor_ = std::make_unique<LessonCursor>(replayEvents_);
    PlaceScene(lesson.start.scene);
    SoundSettings sound(static_cast<int>(std::lround(lesson.start.volumeDb)));
    if (lesson.start.mute)
        sound = sound.MuteToggled();
    SetSound(sound); // a pause takes no frames of the music: passed over, as in a render
    SetLaw(lesson.start.law);
    if (lesson.start.binaural)
        SetBinaural(true);
    if (!replayTimer_) {
        replayTimer_ = new QTimer(this);
        connect(replayTimer_, &QTimer::timeout, this,
                [this] { ReportErrors(this, [this] { ReplayDue(); }); });
    }
    replayTimer_->start(kReplayIntervalMs);
    ReplayDue();
}

void TfrmVortelle::ReplayDue()
{
    if (!replayCursor_)
        return;
    for (const LessonEvent& event : replayCursor_->Advance(AudioMusicFrames())) {
        ApplyChange(event.change);
        if (!replayCursor_)
            return;
    }
    if (replayCursor_->Done())
        EndReplay();
}

void TfrmVortelle::EndReplay()
{
    if (replayTimer_)
        replayTimer_->stop();
    replayCursor_.reset();
}

void TfrmVortelle::ApplyChange(const LessonChange& change)
{
    std::visit(
        [this](const auto& value) {
            using Change = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Change, SceneChange>) {
                PlaceScene(value.values);
            } else if constexpr (std::is_same_v<Change, LawChange>) {
                SetLaw(value.law);
            } else if constexpr (std::is_same_v<Change, DistanceModelChange>) {
                SetDistanceModel(value.model);
            } else if constexpr (std::is_same_v<Change, BinauralChange>) {
                SetBinaural(value.on);
            } else if constexpr (std::is_same_v<Change, VolumeChange>) {
                SoundSettings sound(static_cast<int>(std::lround(value.db)));
                if (sound_.Muted())
                    sound = sound.MuteToggled();
                if (sound_.Paused())
                    sound = sound.PauseToggled();
                SetSound(sound);
            } else if constexpr (std::is_same_v<Change, MuteChange>) {
                if (sound_.Muted() != value.on)
                    SetSound(sound_.MuteToggled());
            }
            // A pause takes no frames of the music and is passed over.
        },
        change);
}

void TfrmVortelle::PlaceScene(const SceneValues& values)
{
    // The listener where the values put it from the speakers' centre; where it would leave the
    // field, the two moved together to bring it in, and the speakers kept inside.
    constexpr double kDegrees = 3.14159265358979323846 / 180.0;
    const double bearing = (static_cast<double>(values.relAngle) + values.camRot) * kDegrees;
    const double pixels = static_cast<double>(values.distance) * 20.0;
    QRect speakers = ui_->imSrc->geometry();
    QRect listener = ui_->imCam->geometry();
    const QPoint centre = SpriteCentre(speakers);
    listener.moveCenter(centre
                        + QPoint(static_cast<int>(std::lround(pixels * std::sin(bearing))),
                                 static_cast<int>(std::lround(pixels * std::cos(bearing)))));
    const QRect area = rect();
    const auto inside = [&area](const QRect& sprite) {
        return QPoint(std::clamp(sprite.left(), 0, area.width() - sprite.width()) - sprite.left(),
                      std::clamp(sprite.top(), 0, area.height() - sprite.height()) - sprite.top());
    };
    const QPoint shift = inside(listener);
    listener.translate(shift);
    speakers.translate(shift);
    speakers.translate(inside(speakers));
    ui_->imSrc->setGeometry(speakers);
    ui_->imCam->setGeometry(listener);
    UpdateScene(values);
}
