#include "app/startup.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <utility>
#include <vector>

namespace {

// Faces of the same metrics that Debian ships outside the folders fontconfig searches.
constexpr const char* kTahomaFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

// Whether fontconfig lists a face of the family among the system's fonts.
bool FontconfigHasFamily(const char* family)
{
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    const bool has = fonts && fonts->nfont > 0;
    if (fonts)
        FcFontSetDestroy(fonts);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return has;
}

} // namespace

void PrepareApplication(bool platformGiven)
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    // A turn hides the pointer and puts it back where the button went down after every move. Qt on
    // Wayland cannot move the pointer, so a turn would stop at the screen's edge; XWayland moves it
    // for a client that hides it. The X platform serves wherever XWayland runs beside Wayland.
    const bool platformChosen = platformGiven || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!platformChosen && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

namespace {

// Qt's messages while the application is being made, held until it stands.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::vector<HeldMessage> g_held;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The platform plugin found no window system: Qt is about to abort.
        std::fputs("vortelle: cannot open the window: no graphical session could be reached "
                   "(vortelle --render writes the music to a WAV file without one)\n",
                   stderr);
        std::_Exit(1);
    }
    g_held.push_back({type, QByteArray(context.category ? context.category : "default"), text});
}

} // namespace

std::unique_ptr<QApplication> MakeApplication(int& argc, char* argv[])
{
    const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage& message : std::exchange(g_held, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
    return application;
}

void InstallStandInFonts()
{
    // The labels are laid out for Tahoma at 11 pixels; the usual substitute is much wider and
    // "Speakers angle" would no longer fit its 75-pixel box.
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        return;
    for (const char* file : kTahomaFiles) {
        if (::access(file, R_OK) == 0)
            QFontDatabase::addApplicationFont(QString::fromUtf8(file));
    }
}

// Qt reads each face that it is given twice (once when it is given, once when its font database is
// filled again for it) and fills the database again for each: about 4 ms of the start, on the
// window's thread. Here each face is read once, by fontconfig on a thread of its own while the
// QApplication is made, into a set of our own (fontconfig's configuration is not changed from that
// thread, as another library may read it meanwhile); Install then puts the faces among
// fontconfig's application fonts, where Qt finds them when it fills its database the first time,
// as it does with the faces that it is given itself. Qt empties fontconfig's application fonts when
// its database changes (a face given or taken away through Qt), which the program never asks for.
StandInFonts::StandInFonts()
    : faces_(FcFontSetCreate())
    , reading_([faces = faces_] {
        if (!faces || !FcInit() || FontconfigHasFamily("Tahoma"))
            return;
        for (const char* file : kTahomaFiles) {
            int count = 0;
            if (::access(file, R_OK) == 0)
                FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file), static_cast<unsigned>(-1), nullptr,
                                   &count, faces);
        }
    })
{
}

StandInFonts::~StandInFonts()
{
    if (reading_.joinable())
        reading_.join();
    if (faces_)
        FcFontSetDestroy(faces_);
}

void StandInFonts::Install()
{
    if (reading_.joinable())
        reading_.join();
    if (faces_ && faces_->nfont > 0) {
        FcFontSet* application = FcConfigGetFonts(nullptr, FcSetApplication);
        if (!application) { // fontconfig makes the set with the first file it is given
            FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(":/non-existent"));
            application = FcConfigGetFonts(nullptr, FcSetApplication);
        }
        for (int i = 0; application && i < faces_->nfont; ++i) {
            FcPatternReference(faces_->fonts[i]); // the application set takes this reference
            FcFontSetAdd(application, faces_->fonts[i]);
        }
    }
    InstallStandInFonts();
}

void SetApplicationIcon()
{
    // Every size that the file holds, read as what it is, by the ICO plugin alone. A QIcon made from
    // the name would look the format up in the MIME database first; a reader left to detect the
    // format, even one told the format, loads every image format plugin (and the libraries behind
    // them) to ask each whether it reads the file.
    QIcon icon;
    QImageReader reader(QStringLiteral(":/ICON/MAINICON"), "ico");
    reader.setAutoDetectImageFormat(false);
    do {
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
    QGuiApplication::setWindowIcon(icon);
}
