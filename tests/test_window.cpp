// The main window as the stored layout builds it, what it shows at start-up, the title and icon
// that stand for the program, and the message boxes it shows.

#include "app/errorreport.h"
#include "app/startup.h"
#include "app/tfrmvortelle.h"
#include "app/windowtitle.h"
#include "support/formcontrols.h"
#include "support/messageboxes.h"
#include "support/qtprinters.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <xcb/xproto.h>

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(WindowTest, FrameCaptionAndClientArea)
{
    TfrmVortelle form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Vortelle");
    EXPECT_EQ(form.size(), QSize(411, 304));
    EXPECT_EQ(form.devicePixelRatioF(), 1.0);          // not rescaled on a screen of 120 or 144 dpi
    EXPECT_EQ(form.minimumSize(), form.maximumSize()); // the frame cannot resize it

    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(230, 230, 230));
}

// At the stored place, the frame's top-left corner at (669, 133), where the window fits on the
// screen there; on a smaller screen (the 800x600 variant of this test) centred on it, never
// partly off it.
TEST_F(WindowTest, OpensWhereItCanBeSeenWhole)
{
    TfrmVortelle form;
    form.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect stored(QPoint(669, 133), QSize(411, 304));
    if (screen.contains(stored)) {
        EXPECT_EQ(form.pos(), stored.topLeft());
    } else {
        const QPoint offCentre = form.geometry().center() - screen.center();
        EXPECT_LE(offCentre.manhattanLength(), 4) << "centred on the screen, give or take its frame";
    }
    EXPECT_TRUE(screen.contains(form.geometry()))
        << "on a screen of " << screen.width() << "x" << screen.height();
}

TEST_F(WindowTest, ControlsAsStored)
{
    struct Control {
        const char* name;
        QRect geometry;
        const char* text; // nullptr for the images
        const char* family;
        Qt::Alignment alignment;
    };
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    const Control controls[] = {
        {"lbInstructions", QRect(4, 275, 280, 28),
         "Mouse left  - move speakers / listener\nMouse right - rotate speakers / listener", "Courier New",
         left},
        {"lbDistance", QRect(74, 56, 40, 13), "5.00", "Tahoma", right},
        {"lbDistance1", QRect(4, 56, 75, 13), "Distance", "Tahoma", left},
        {"lbRelative", QRect(74, 40, 40, 13), "0.00", "Tahoma", right},
        {"lbRelative1", QRect(4, 40, 75, 13), "Relative angle", "Tahoma", left},
        {"lbCamRot", QRect(74, 24, 40, 13), "0.00", "Tahoma", right},
        {"lbCamRot1", QRect(4, 24, 75, 13), "Listener angle", "Tahoma", left},
        {"lbSrcRot", QRect(74, 8, 40, 13), "0.00", "Tahoma", right},
        {"lbSrcRot1", QRect(4, 8, 75, 13), "Speakers angle", "Tahoma", left},
        {"imSrc", QRect(183, 125, 50, 50), nullptr, nullptr, {}},
        {"imCam", QRect(186, 228, 45, 45), nullptr, nullptr, {}},
    };

    TfrmVortelle form;
    form.show();
    const QObjectList children = form.children();
    int previousIndex = -1;
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        auto* widget = form.findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
        // Stored order is stacking order: each control lies above the ones before it.
        const int index = static_cast<int>(children.indexOf(widget));
        EXPECT_GT(index, previousIndex);
        previousIndex = index;

        if (!c.text) {
            EXPECT_NE(qobject_cast<TImage*>(widget), nullptr);
            EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
            EXPECT_TRUE(widget->hasMouseTracking());
            continue;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(label->alignment(), c.alignment);
        EXPECT_FALSE(label->wordWrap());
        EXPECT_EQ(label->font().pixelSize(), 11);
        EXPECT_EQ(label->font().family(), c.family);
        EXPECT_EQ(label->palette().color(QPalette::Window), QColor(230, 230, 230));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    // Where the sprites overlap, the listener is the one under the pointer.
    EXPECT_EQ(form.childAt(200, 174), form.findChild<QWidget*>("imSrc"));
    form.findChild<QWidget*>("imCam")->move(183, 125);
    EXPECT_EQ(form.childAt(200, 150), form.findChild<QWidget*>("imCam"));
}

// The captions must fit their boxes as they do in the fonts the layout names, so those fonts (or
// faces of the same metrics) must be found.
TEST_F(WindowTest, FontsAreFoundAndCaptionsFit)
{
    TfrmVortelle form;
    form.show();
    for (QLabel* label : form.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QFontInfo info(label->font());
        if (label->objectName() == "lbInstructions") {
            EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
        } else {
            EXPECT_EQ(info.family(), "Tahoma");
        }
        const QFontMetrics metrics(label->font());
        const QRect needed = metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, label->text());
        EXPECT_LE(metrics.horizontalAdvance(label->text().section('\n', 0, 0)), label->width());
        EXPECT_LE(needed.width(), label->width());
        EXPECT_LE(needed.height(), label->height() + 1);
    }
    // The widest value a label ever shows.
    const QFontMetrics metrics(form.findChild<QLabel*>("lbRelative")->font());
    EXPECT_LE(metrics.horizontalAdvance("360.00"), 40);
}

TEST_F(WindowTest, StartUpValuesBeforeTheWindowIsShown)
{
    TfrmVortelle form;
    EXPECT_FALSE(form.isVisible());

    // Row by row from the top: each caption with the value beside it.
    struct Row {
        QLabel* caption;
        QLabel* value;
        const char* captionText;
        const char* valueText;
    };
    const Row rows[] = {
        {Label(form, "lbSrcRot1"), Label(form, "lbSrcRot"), "Speakers angle", "0.00"},
        {Label(form, "lbCamRot1"), Label(form, "lbCamRot"), "Listener angle", "0.00"},
        {Label(form, "lbRelative1"), Label(form, "lbRelative"), "Relative angle", "0.00"},
        {Label(form, "lbDistance1"), Label(form, "lbDistance"), "Distance", "5.00"},
    };
    int previousTop = -1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.captionText);
        EXPECT_GT(row.caption->y(), previousTop);
        previousTop = row.caption->y();
        EXPECT_EQ(row.value->y(), row.caption->y());
        EXPECT_EQ(row.caption->text(), row.captionText);
        EXPECT_EQ(row.value->text(), row.valueText);
    }

    // Both sprites are painted already.
    EXPECT_EQ(Listener(form)->Picture().size(), QSize(45, 45));
    EXPECT_EQ(Speakers(form)->Picture().size(), QSize(50, 50));
}

// Without a face of Tahoma's metrics (fonts-wine, which the program loads from its folder) the
// labels take another family, at a size in which every text still fits its box.
TEST_F(WindowTest, WithoutTahomaTheTextsStillFit)
{
    QFontDatabase::removeAllApplicationFonts();
    ASSERT_FALSE(QFontDatabase::hasFamily("Tahoma")) << "Tahoma is installed where fontconfig finds it";
    {
        TfrmVortelle form;
        form.show();
        for (QLabel* label : form.findChildren<QLabel*>()) {
            SCOPED_TRACE(label->objectName().toStdString());
            const QFontMetrics metrics(label->font());
            EXPECT_NE(QFontInfo(label->font()).family(), "Tahoma");
            EXPECT_LE(metrics.horizontalAdvance(label->text().section('\n', 0, 0)), label->width());
            EXPECT_LE(metrics.height(), label->height());
            if (label->alignment() & Qt::AlignRight) {
                EXPECT_LE(metrics.horizontalAdvance("360.00"), label->width());
            }
        }
        EXPECT_EQ(Label(form, "lbSrcRot1")->text(), "Speakers angle");
    }
    InstallStandInFonts();
    EXPECT_TRUE(QFontDatabase::hasFamily("Tahoma"));
}

// Labels are opaque in the background grey, and a caption covers the start of its value's box.
TEST_F(WindowTest, LabelsPaintOpaqueGrey)
{
    TfrmVortelle form;
    form.show();
    const QImage window = form.grab().toImage();
    const QRgb grey = qRgb(230, 230, 230);
    EXPECT_EQ(window.pixel(76, 9), grey);    // value box, under the caption's right end
    EXPECT_EQ(window.pixel(112, 19), grey);  // value box, below its text
    EXPECT_EQ(window.pixel(300, 290), grey); // the field itself
    EXPECT_EQ(window.pixel(200, 130), grey); // the speakers image, above its sprite
}

TEST_F(WindowTest, DistanceUsesTheLocaleDecimalComma)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    TfrmVortelle form;
    EXPECT_EQ(Label(form, "lbDistance")->text(), "5,00");
}

// On X another client may destroy the window's native window; the X server then tells the program
// with a DestroyNotify, and the window closes as from its close box. The same news of any other
// window, such as a message box's, or other news of the window leave it open. (The X server itself
// is in the end-to-end test test_e2e_windowdestroyed.)
TEST_F(WindowTest, ClosesWhenTheWindowSystemDestroysItsNativeWindow)
{
    struct Case {
        const char* what;
        std::uint8_t type;
        bool ofTheWindow;
        bool closes;
    };
    const Case cases[] = {
        {"destroyed", XCB_DESTROY_NOTIFY, true, true},
        {"another window destroyed", XCB_DESTROY_NOTIFY, false, false},
        {"unmapped", XCB_UNMAP_NOTIFY, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmVortelle form;
        form.show();
        QWidget other;
        other.show();
        const WId window = c.ofTheWindow ? form.winId() : other.winId();

        // A DestroyNotify and an UnmapNotify have the window at the same place.
        xcb_destroy_notify_event_t event{};
        event.response_type = c.type;
        event.event = static_cast<xcb_window_t>(window);
        event.window = static_cast<xcb_window_t>(window);
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, nullptr);
        QCoreApplication::processEvents();

        EXPECT_EQ(form.isVisible(), !c.closes);
        EXPECT_TRUE(other.isVisible());
    }
}

TEST(WindowTitle, SaysWhatPlaysAndWhichMix)
{
    struct Case {
        QString playing;
        MixChoice heard;
        const char* title;
    };
    const Case cases[] = {
        {"", {}, "Vortelle"},
        {"Space Debris", {}, "Vortelle - Space Debris"},
        {"", {Law::Exact, DistanceModel::Linear, false}, "Vortelle"}, // neither plays a part in it
        {"song.flac", {Law::Binaural}, "Vortelle - song.flac (binaural)"},
        {"", {Law::Binaural, DistanceModel::Inverse, false}, "Vortelle (binaural, loudness not matched)"},
        {"", {Law::ConstantPower}, "Vortelle (constant-power, inverse)"},
        {"x.mp3",
         {Law::Compromise, DistanceModel::Exponential},
         "Vortelle - x.mp3 (compromise-4.5db, exponential)"},
        {"",
         {Law::Linear, DistanceModel::Linear, false},
         "Vortelle (linear-6db, linear, loudness not matched)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTitle(c.playing, c.heard), c.title);
}

TEST(ApplicationTitle, ComesFromTheExecutablesName)
{
    struct Case {
        const char* path;
        const char* title;
    };
    const Case cases[] = {
        {"/usr/bin/vortelle", "Vortelle"},
        {"C:/Program Files/Vortelle/Vortelle.exe", "Vortelle"},
        {"VORTELLE.EXE", "Vortelle"},
        {"/opt/my.tool.bin", "My"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplicationTitleFor(c.path), c.title) << c.path;
}

// The icon of every window is the program's own, shown as the resource draws it.
TEST(ApplicationIcon, IsTheMainIcon)
{
    SetApplicationIcon();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QImage shown = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown, QImage(":/ICON/MAINICON").convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0); // the mask leaves the corners clear
    EXPECT_EQ(qAlpha(shown.pixel(16, 20)), 255);
}

// What the program writes to standard error while one of these lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        if (!file_.open())
            throw std::runtime_error("no temporary file for standard error");
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(file_.handle(), STDERR_FILENO);
    }

    ~StandardErrorCapture()
    {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // The lines that start with the program's name; Qt's own messages may come between them.
    QStringList ProgramLines()
    {
        std::fflush(stderr);
        QFile written(file_.fileName());
        if (!written.open(QIODevice::ReadOnly))
            throw std::runtime_error("standard error cannot be read back");
        return QString::fromLocal8Bit(written.readAll())
            .split('\n')
            .filter(QRegularExpression("^vortelle: "));
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// Every message box is also one line on standard error. A music file that cannot serve gets a
// warning, for the built-in music plays on; what goes wrong otherwise is an error.
TEST(MessageBoxes, AWarningForARefusedFileAnErrorOtherwiseEachAlsoOnStandardError)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.s3m");
    struct Case {
        const char* what;
        std::function<void(const MessageBoxes&)> show;
        QMessageBox::Icon icon;
        QString text; // of the box, or a part of it where it says the system's reason
    };
    const Case cases[] = {
        {"a music file that cannot serve",
         [&](const MessageBoxes& boxes) {
             TfrmVortelle form(missing);
             boxes.WaitFor(1); // the playback's thread reads the file
         },
         QMessageBox::Warning, '"' + missing + '"'},
        {"an error in a handler",
         [](const MessageBoxes&) {
             TfrmVortelle form;
             ReportErrors(&form, [] { throw std::runtime_error("Bitmap image is not valid"); });
         },
         QMessageBox::Critical, "Bitmap image is not valid."},
        {"a message of two lines",
         [](const MessageBoxes&) {
             TfrmVortelle form;
             ShowError(&form, "Resource Listener not found\nin the program");
         },
         QMessageBox::Critical, "Resource Listener not found\nin the program."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxes boxes;
        StandardErrorCapture standardError;
        c.show(boxes);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        const MessageBoxes::Box& box = boxes.Seen()[0];
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.caption, ApplicationTitle());
        if (c.icon == QMessageBox::Warning) {
            EXPECT_TRUE(box.text.contains(c.text)) << box.text.toStdString();
            EXPECT_TRUE(box.text.endsWith(". The built-in music plays instead.")) << box.text.toStdString();
        } else {
            EXPECT_EQ(box.text, c.text);
        }

        QString line = box.text;
        line.replace('\n', ' ');
        EXPECT_EQ(standardError.ProgramLines(), QStringList{"vortelle: " + line});
    }
}

// A box over the window looks as the same box does on its own: nothing of the window's look (its
// grey behind the labels, their fonts) reaches it.
TEST(MessageBoxes, LookAsTheyDoWithoutTheWindow)
{
    const QRgb windowGrey = qRgb(230, 230, 230);
    const QString text =
        QStringLiteral("\"/home/user/song.xm\": not a module. The built-in music plays instead");
    for (const QMessageBox::Icon icon : {QMessageBox::Warning, QMessageBox::Critical}) {
        SCOPED_TRACE(icon);
        TfrmVortelle form;
        form.show();
        MessageBoxes boxes;
        if (icon == QMessageBox::Warning)
            ShowWarning(&form, text);
        else
            ShowError(&form, text);
        QMessageBox plain(icon, ApplicationTitle(), text + '.', QMessageBox::Ok);
        plain.exec();

        ASSERT_EQ(boxes.Seen().size(), 2u);
        const QImage overWindow = boxes.Seen()[0].picture;
        const QImage onItsOwn = boxes.Seen()[1].picture;
        ASSERT_FALSE(onItsOwn.isNull());
        ASSERT_EQ(overWindow.size(), onItsOwn.size()) << "laid out in other fonts";
        int greyPixels = 0;
        for (int y = 0; y < onItsOwn.height(); ++y) {
            for (int x = 0; x < onItsOwn.width(); ++x) {
                const QRgb pixel = overWindow.pixel(x, y);
                greyPixels += (pixel & 0xFFFFFF) == (windowGrey & 0xFFFFFF) && pixel != onItsOwn.pixel(x, y);
            }
        }
        EXPECT_EQ(greyPixels, 0) << "pixels in the window's grey where the box has its own background";
        EXPECT_EQ(overWindow, onItsOwn);
    }
}

} // namespace
