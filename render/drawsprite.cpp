// Repainting a sprite: its picture from the bitmap resource, turned by its orientation, on the
// background grey.

#include "app/resourcelookup.h"
#include "app/tfrmvortelle.h"
#include "render/rotatebitmap.h"
#include "scene/layout.h"

#include <stdexcept>

namespace {

// Tells the control to show its picture again however the repaint ends: after a failure it shows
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

void TfrmVortelle::DrawSprite(TImage* Image, float Angle)
{
    QImage& picture = Image->Picture();
    if (picture.size() != Image->size())
        picture = QImage(Image->size(), QImage::Format_BGR888);
    picture.fill(kBackgroundGrey);
    const PictureChangedOnExit repaint(*Image);

    // Loaded anew on every call; the scratch picture goes when this function is left, whichever
    // way.
    const QString name = Image == imCam ? QStringLiteral("Listener") : QStringLiteral("Speakers");
    QImage scratch;
    if (!scratch.loadFromData(LoadResource(name, QStringLiteral("Bitmap")), "BMP"))
        throw std::runtime_error("Bitmap image is not valid");

    RotateBitmap(scratch, picture, Image->width() / 2, Image->height() / 2, Angle);
}
