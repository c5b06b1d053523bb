#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

// The pictures that one sprite's control shows: its bitmap turned to each angle it is drawn at, on
// the background, exactly as PrepareSurface and PaintSprite paint it. Each angle is turned once and
// converted once to the format that the window paints fastest (QImage::Format_RGB32), and kept
// while it is among the kKeptAngles angles drawn last.
class SpritePictures {
public:
    // A drag turns in half-degree steps, so a whole turn is 720 angles: all of them stay. For the
    // window's sprites that is at most 720 pictures of 8100 bytes (the listener, 45 by 45 pixels)
    // and 10000 bytes (the speakers, 50 by 50).
    static constexpr std::size_t kKeptAngles = 720;

    explicit SpritePictures(QColor background);

    bool HasBitmap() const { return !bitmap_.isNull(); }
    // The bitmap to turn, of any format: converted once to the rotation's.
    void SetBitmap(const QImage& bitmap);

    // The background alone, `size` large.
    QImage Background(QSize size) const;
    // The bitmap turned counter-clockwise by `angle` degrees about the centre of a picture `size`
    // large; the background alone while there is no bitmap. Pictures of another size are
    // forgotten.
    QImage Turned(float angle, QSize size);

    std::size_t KeptAngles() const { return kept_.size(); }

private:
    QColor background_;
    QImage bitmap_;
    QSize size_;
    // The angle's bits and its picture, the most recently drawn first.
    using Kept = std::list<std::pair<std::uint32_t, QImage>>;
    Kept kept_;
    std::unordered_map<std::uint32_t, Kept::iterator> byAngle_;
};
