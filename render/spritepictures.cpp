/*
 * Serves a sprite's turned pictures from a least-recently-used cache: kept_ holds them in order of
 * use and byAngle_ finds a list node by angle bits. Both must change together, as the map stores
 * iterators into the list.
 */
#include "render/spritepictures.h"

#include "render/paintsprite.h"

#include <bit>

namespace {

constexpr QImage::Format kShownFormat = QImage::Format_RGB32;

} // namespace

SpritePictures::SpritePictures(QColor background)
    : background_(background)
{
}

void SpritePictures::SetBitmap(const QImage& bitmap)
{
    bitmap_ = bitmap.convertToFormat(QImage::Format_BGR888);
    kept_.clear();
    byAngle_.clear();
}

QImage SpritePictures::Background(QSize size) const
{
    QImage picture(size, kShownFormat);
    picture.fill(background_);
    return picture;
}

QImage SpritePictures::Turned(float angle, QSize size)
{
    if (bitmap_.isNull())
        return Background(size);
    if (size != size_) {
        kept_.clear();
        byAngle_.clear();
        size_ = size;
    }

    // The angle's own bits: two angles that compare equal but differ in them (0 and -0) are
    // turned each for itself.
    const auto key = std::bit_cast<std::uint32_t>(angle);
    if (const auto found = byAngle_.find(key); found != byAngle_.end()) {
        // Splicing relinks the node without copying it, so the iterator in byAngle_ stays valid.
        kept_.splice(kept_.begin(), kept_, found->second);
        return found->second->second;
    }

    QImage picture;
    PrepareSurface(picture, size, background_);
    PaintSprite(bitmap_, picture, angle);
    picture.convertTo(kShownFormat);
    kept_.emplace_front(key, picture);
    byAngle_[key] = kept_.begin();
    if (kept_.size() > kKeptAngles) {
        // The map entry goes first, because its key is read from the node that pop_back destroys.
        byAngle_.erase(kept_.back().first);
        kept_.pop_back();
    }
    return picture;
}
