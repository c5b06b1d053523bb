// Draws the program's pictures and writes them into a folder (the current one by default):
//
//   listener.bmp   the listener seen from above, facing up: 32 x 32, 24-bit bitmap
//   speakers.bmp   the speaker pair, from above and a little in front, facing up: 48 x 16,
//                  24-bit bitmap
//   vortelle.ico   the program icon: 32 x 32, 16 colours, with a transparency mask
//   icons/hicolor/NxN/apps/vortelle.png
//                  the icon for desktops at 16, 24, 32, 48, 64, 128 and 256 pixels, in full
//                  colour with transparency; each size drawn on its own, its edges on whole
//                  pixels, with more detail as the size allows
//
// Usage: draw_pictures [folder]
//
// The shapes are sampled 8 x 8 times per pixel, so their edges blend smoothly into what lies
// beneath them: the background grey for the sprites. Only the basic operations and square roots,
// which IEEE arithmetic rounds exactly, go into the drawing, and the PNG files are compressed by
// our own code, so the output is the same byte for byte on every run.

#include "bytebuffer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r, g, b;
};

constexpr Colour Mix(Colour a, Colour b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr Colour kBackgroundGrey{230, 230, 230};

// ---------------------------------------------------------------------------------------------
// Shapes: tests whether a point lies inside, in pixel units with (0, 0) the top-left corner of the
// picture and (0.5, 0.5) the centre of its first pixel.

// Each shape also knows a rectangle outside which no point of it lies, so that painting it looks
// at the pixels there only.
struct Shape {
    std::function<bool(double x, double y)> inside;
    double left, top, right, bottom;
};

Shape Ellipse(double cx, double cy, double rx, double ry)
{
    return {[=](double x, double y) {
                const double dx = (x - cx) / rx;
                const double dy = (y - cy) / ry;
                return dx * dx + dy * dy <= 1.0;
            },
            cx - rx, cy - ry, cx + rx, cy + ry};
}

Shape Circle(double cx, double cy, double r)
{
    return Ellipse(cx, cy, r, r);
}

Shape RoundedRect(double left, double top, double right, double bottom, double radius)
{
    return {[=](double x, double y) {
                if (x < left || x > right || y < top || y > bottom)
                    return false;
                const double dx = std::max({left + radius - x, 0.0, x - (right - radius)});
                const double dy = std::max({top + radius - y, 0.0, y - (bottom - radius)});
                return dx * dx + dy * dy <= radius * radius;
            },
            left, top, right, bottom};
}

// ---------------------------------------------------------------------------------------------
// A picture in floating point with a coverage per pixel (0 where nothing was painted yet).

class Canvas {
public:
    Canvas(int width, int height, Colour background, double coverage)
        : width_(width)
        , height_(height)
        , colour_(static_cast<std::size_t>(width * height), background)
        , coverage_(static_cast<std::size_t>(width * height), coverage)
    {
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    Colour At(int x, int y) const { return colour_[Index(x, y)]; }
    double CoverageAt(int x, int y) const { return coverage_[Index(x, y)]; }

    // Paints the shape with a colour that may vary over it.
    void Paint(const Shape& shape, const std::function<Colour(double x, double y)>& paint)
    {
        constexpr int kSamples = 8;
        // The pixels that the shape's rectangle touches, and one more on each side.
        const int x0 = std::max(0, static_cast<int>(std::floor(shape.left)) - 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(shape.top)) - 1);
        const int x1 = std::min(width_, static_cast<int>(std::ceil(shape.right)) + 1);
        const int y1 = std::min(height_, static_cast<int>(std::ceil(shape.bottom)) + 1);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                int inside = 0;
                Colour sum{0, 0, 0};
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const double px = x + (sx + 0.5) / kSamples;
                        const double py = y + (sy + 0.5) / kSamples;
                        if (!shape.inside(px, py))
                            continue;
                        const Colour c = paint(px, py);
                        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                        ++inside;
                    }
                }
                if (inside == 0)
                    continue;
                const double share = static_cast<double>(inside) / (kSamples * kSamples);
                const Colour added{sum.r / inside, sum.g / inside, sum.b / inside};
                Colour& here = colour_[Index(x, y)];
                double& covered = coverage_[Index(x, y)];
                // Paint over what is there: where nothing was, the new colour alone.
                const double total = covered + share * (1 - covered);
                here = total > 0 ? Mix(here, added, share / total) : added;
                covered = total;
            }
        }
    }

    void Paint(const Shape& shape, Colour colour)
    {
        Paint(shape, [colour](double, double) { return colour; });
    }

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * width_ + x); }

    int width_;
    int height_;
    std::vector<Colour> colour_;
    std::vector<double> coverage_;
};

// A colour lit from the upper left: lighter towards (lx, ly), darker away from it.
std::function<Colour(double, double)> Lit(Colour base, Colour light, double cx, double cy, double radius)
{
    return [=](double x, double y) {
        const double lx = cx - radius * 0.45;
        const double ly = cy - radius * 0.45;
        const double d = std::sqrt((x - lx) * (x - lx) + (y - ly) * (y - ly)) / (radius * 1.45);
        return Mix(light, base, std::min(1.0, d));
    };
}

// ---------------------------------------------------------------------------------------------
// The pictures.

// The listener from above: shoulders and arms, a head with ears and a cap whose peak points where
// the listener faces, straight up.
Canvas DrawListener()
{
    Canvas c(32, 32, kBackgroundGrey, 1.0);
    const Colour outline{14, 26, 68};
    const Colour jacket{40, 70, 146};
    const Colour jacketLight{96, 136, 214};
    const Colour sleeve{30, 54, 120};
    const Colour skin{172, 204, 246};
    const Colour cap{44, 110, 214};
    const Colour capLight{136, 190, 252};
    const Colour peak{22, 50, 128};
    const Colour peakEdge{70, 112, 196};

    // Shoulders, with the upper arms at their ends.
    c.Paint(Ellipse(16, 19.6, 13.4, 6.0), outline);
    c.Paint(Ellipse(16, 19.6, 12.4, 5.0), Lit(jacket, jacketLight, 16, 19.6, 12));
    for (double x : {4.6, 27.4}) {
        c.Paint(Ellipse(x, 20.4, 3.4, 4.9), outline);
        c.Paint(Ellipse(x, 20.4, 2.4, 3.9), sleeve);
    }
    // Ears, under the cap.
    for (double x : {9.6, 22.4}) {
        c.Paint(Ellipse(x, 16.8, 1.9, 2.6), outline);
        c.Paint(Ellipse(x, 16.8, 1.1, 1.8), skin);
    }
    // The peak of the cap, in front of the head.
    c.Paint(Ellipse(16, 11.2, 6.2, 5.4), outline);
    c.Paint(Ellipse(16, 11.2, 5.3, 4.5),
            [=](double, double y) { return Mix(peakEdge, peak, std::clamp((y - 6.7) / 3.0, 0.0, 1.0)); });
    // The crown of the cap with its button on top.
    c.Paint(Circle(16, 16.4, 6.2), outline);
    c.Paint(Circle(16, 16.4, 5.3), Lit(cap, capLight, 16, 16.4, 5.3));
    c.Paint(Circle(16, 16.4, 1.0), outline);
    return c;
}

// One loudspeaker, seen from above and a little from the front, which faces up: the front with
// its cone, and behind it the top of the box.
void DrawSpeaker(Canvas& c, double cx, double width)
{
    const Colour outline{34, 34, 36};
    const Colour front{150, 150, 154};
    const Colour frontLight{196, 196, 200};
    const Colour top{92, 92, 96};
    const Colour topLight{120, 120, 124};
    const Colour surround{54, 54, 58};
    const Colour coneLight{206, 206, 210};
    const Colour coneDark{118, 118, 122};
    const Colour dustCap{72, 72, 76};
    const double half = width / 2;

    // The box: its front above, its top below.
    c.Paint(RoundedRect(cx - half, 0.6, cx + half, 15.4, 2.2), outline);
    c.Paint(RoundedRect(cx - half + 1, 11.2, cx + half - 1, 14.4, 1.0),
            [=](double, double y) { return Mix(topLight, top, (y - 11.2) / 3.2); });
    c.Paint(RoundedRect(cx - half + 1, 1.6, cx + half - 1, 10.4, 1.4), [=](double x, double y) {
        const double d = std::sqrt((x - (cx - half)) * (x - (cx - half)) + (y - 1.6) * (y - 1.6));
        return Mix(frontLight, front, std::min(1.0, d / width));
    });
    // The cone: its surround, the cone lit from the upper left, the dust cap.
    const double coneX = cx - 1.6;
    c.Paint(Ellipse(coneX, 6.0, 5.6, 4.1), surround);
    c.Paint(Ellipse(coneX, 6.0, 4.5, 3.1), [=](double x, double y) {
        const double d = std::sqrt((x - coneX + 1.8) * (x - coneX + 1.8) + (y - 4.4) * (y - 4.4));
        return Mix(coneLight, coneDark, std::min(1.0, d / 6.0));
    });
    c.Paint(Ellipse(coneX, 6.0, 1.6, 1.3), dustCap);
    // The tweeter beside it.
    c.Paint(Ellipse(cx + half - 3.3, 4.6, 1.5, 1.3), surround);
    c.Paint(Ellipse(cx + half - 3.3, 4.6, 0.7, 0.6), coneLight);
}

Canvas DrawSpeakers()
{
    Canvas c(48, 16, kBackgroundGrey, 1.0);
    DrawSpeaker(c, 11.5, 20);
    DrawSpeaker(c, 36.5, 20);
    return c;
}

// The icon: the two speakers seen from the front, and between them the listener from above.
Canvas DrawIcon()
{
    Canvas c(32, 32, {0, 0, 0}, 0.0);
    const Colour outline{30, 30, 34};
    const Colour front{120, 120, 124};
    const Colour frontLight{170, 170, 174};
    const Colour surround{36, 36, 40};
    const Colour cone{236, 236, 240};
    const Colour coneDark{170, 170, 174};

    for (double cx : {4.5, 27.5}) {
        c.Paint(RoundedRect(cx - 4.5, 4.5, cx + 4.5, 28.5, 1.8), outline);
        c.Paint(RoundedRect(cx - 3.5, 5.5, cx + 3.5, 27.5, 1.0), [=](double x, double y) {
            const double d = std::sqrt((x - cx + 3.5) * (x - cx + 3.5) + (y - 5.5) * (y - 5.5));
            return Mix(frontLight, front, std::min(1.0, d / 14.0));
        });
        // Tweeter above, woofer below.
        c.Paint(Circle(cx, 10.0, 2.2), surround);
        c.Paint(Circle(cx, 10.0, 1.1), cone);
        c.Paint(Circle(cx, 20.0, 3.6), surround);
        c.Paint(Circle(cx, 20.0, 2.7), [=](double x, double y) {
            const double d = std::sqrt((x - cx + 1.2) * (x - cx + 1.2) + (y - 18.8) * (y - 18.8));
            return Mix(cone, coneDark, std::min(1.0, d / 4.0));
        });
        c.Paint(Circle(cx, 20.0, 0.9), surround);
    }

    // The listener from above, facing up as in the window.
    const Colour navy{16, 30, 72};
    const Colour jacket{40, 76, 160};
    const Colour cap{60, 120, 220};
    const Colour capLight{150, 200, 250};
    const Colour peak{24, 56, 140};
    c.Paint(Ellipse(16, 22.6, 7.4, 4.2), navy);
    c.Paint(Ellipse(16, 22.6, 6.4, 3.2), jacket);
    c.Paint(Ellipse(16, 17.4, 4.0, 3.8), navy);
    c.Paint(Ellipse(16, 17.4, 3.1, 2.9), peak);
    c.Paint(Circle(16, 21.4, 4.3), navy);
    c.Paint(Circle(16, 21.4, 3.4), Lit(cap, capLight, 16, 21.4, 3.4));
    return c;
}

// The icon for desktops at `size` pixels: the design of DrawIcon, drawn again at each size in full
// colour. The boxes' edges fall on whole pixels and the outlines are whole pixels wide, so that no
// size is a blurred copy of another; the drivers are simpler where they would be only a pixel or
// two across, and from 48 pixels up the listener has its ears and the button on its cap.
Canvas DrawThemeIcon(int size)
{
    Canvas c(size, size, {0, 0, 0}, 0.0);
    const double u = size / 32.0; // pixels per unit of the 32-unit design
    const auto px = [u](double units) { return std::round(units * u); }; // onto the pixel grid
    const double line = std::max(1.0, std::round(u * 0.8));              // outline width in pixels
    const bool small = size < 32;
    const bool detailed = size >= 48;

    const Colour outline{30, 30, 34};
    const Colour front{120, 120, 124};
    const Colour frontLight{170, 170, 174};
    const Colour surround{36, 36, 40};
    const Colour cone{236, 236, 240};
    const Colour coneDark{170, 170, 174};

    // The speakers: the left box from 0 to 9 units across, the right one its mirror image.
    const double top = px(4.5);
    const double bottom = px(28.5);
    const double width = px(9);
    for (const double left : {0.0, size - width}) {
        const double right = left + width;
        const double cx = (left + right) / 2;
        c.Paint(RoundedRect(left, top, right, bottom, std::max(line, 1.8 * u)), outline);
        c.Paint(
            RoundedRect(left + line, top + line, right - line, bottom - line, std::max(0.5, 1.8 * u - line)),
            [=](double x, double y) {
                const double d =
                    std::sqrt((x - left - line) * (x - left - line) + (y - top - line) * (y - top - line));
                return Mix(frontLight, front, std::min(1.0, d / (14.0 * u)));
            });
        // The drivers' centres on a pixel's centre where the box's middle is one, else on a corner.
        const double centring = std::fmod(width, 2.0) / 2;
        const double tweeterY = top + px(5.5) + centring;
        const double wooferY = top + px(15.5) + centring;
        if (small) {
            // A dark dot for the tweeter, a dark disc with a light centre for the woofer.
            c.Paint(Circle(cx, tweeterY, 1.1 * u + 0.35), surround);
            c.Paint(Circle(cx, wooferY, 3.6 * u), surround);
            c.Paint(Circle(cx, wooferY, 1.6 * u), cone);
            continue;
        }
        c.Paint(Circle(cx, tweeterY, 2.2 * u), surround);
        c.Paint(Circle(cx, tweeterY, 1.1 * u), cone);
        c.Paint(Circle(cx, wooferY, 3.6 * u), surround);
        c.Paint(Circle(cx, wooferY, 3.6 * u - line), [=](double x, double y) {
            const double d = std::sqrt((x - cx + 1.2 * u) * (x - cx + 1.2 * u)
                                       + (y - wooferY + 1.2 * u) * (y - wooferY + 1.2 * u));
            return Mix(cone, coneDark, std::min(1.0, d / (4.0 * u)));
        });
        c.Paint(Circle(cx, wooferY, 0.9 * u), surround);
        if (detailed) // the ring where the cone meets its surround
            c.Paint(Circle(cx, wooferY, 2.1 * u), [=](double x, double y) {
                const double d = std::sqrt((x - cx) * (x - cx) + (y - wooferY) * (y - wooferY));
                return d > 1.75 * u ? Mix(coneDark, cone, 0.4) : Mix(cone, coneDark, d / (4.0 * u));
            });
        if (detailed)
            c.Paint(Circle(cx, wooferY, 0.9 * u), surround);
    }

    // The listener from above, facing up as in the window.
    const Colour navy{16, 30, 72};
    const Colour jacket{40, 76, 160};
    const Colour jacketLight{96, 136, 214};
    const Colour cap{60, 120, 220};
    const Colour capLight{150, 200, 250};
    const Colour peak{24, 56, 140};
    const Colour skin{172, 204, 246};
    const double mid = size / 2.0;
    c.Paint(Ellipse(mid, 22.6 * u, 7.4 * u, 4.2 * u), navy);
    c.Paint(Ellipse(mid, 22.6 * u, 7.4 * u - line, 4.2 * u - line),
            detailed ? Lit(jacket, jacketLight, mid, 22.6 * u, 7.0 * u)
                     : std::function<Colour(double, double)>([=](double, double) { return jacket; }));
    if (detailed) {
        for (const double side : {-1.0, 1.0}) {
            c.Paint(Ellipse(mid + side * 4.6 * u, 21.4 * u, 0.9 * u + line, 1.3 * u + line), navy);
            c.Paint(Ellipse(mid + side * 4.6 * u, 21.4 * u, 0.9 * u, 1.3 * u), skin);
        }
    }
    c.Paint(Ellipse(mid, 17.4 * u, 4.0 * u, 3.8 * u), navy);
    c.Paint(Ellipse(mid, 17.4 * u, 4.0 * u - line, 3.8 * u - line), peak);
    c.Paint(Circle(mid, 21.4 * u, 4.3 * u), navy);
    c.Paint(Circle(mid, 21.4 * u, 4.3 * u - line), Lit(cap, capLight, mid, 21.4 * u, 4.3 * u - line));
    if (detailed)
        c.Paint(Circle(mid, 21.4 * u, 0.6 * u), navy);
    return c;
}

// ---------------------------------------------------------------------------------------------
// Files.

std::uint8_t ToByte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void Put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// 24-bit bitmap file: file header, 40-byte info header, rows bottom-up.
std::vector<std::uint8_t> BitmapFile(const Canvas& c)
{
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(c.Width()) * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(c.Height());
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, 14 + 40 + pixelBytes);
    Put32(out, 0);       // reserved
    Put32(out, 14 + 40); // offset of the pixels
    Put32(out, 40);      // header size
    Put32(out, static_cast<std::uint32_t>(c.Width()));
    Put32(out, static_cast<std::uint32_t>(c.Height())); // positive: bottom-up
    Put16(out, 1);                                      // planes
    Put16(out, 24);                                     // bits per pixel
    Put32(out, 0);                                      // no compression
    Put32(out, pixelBytes);
    Put32(out, 2835); // pixels per metre, 72 per inch
    Put32(out, 2835);
    Put32(out, 0); // colours used
    Put32(out, 0); // colours important
    for (int y = c.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < c.Width(); ++x) {
            const Colour p = c.At(x, y);
            out.push_back(ToByte(p.b));
            out.push_back(ToByte(p.g));
            out.push_back(ToByte(p.r));
        }
        for (std::uint32_t k = static_cast<std::uint32_t>(c.Width()) * 3; k < rowBytes; ++k)
            out.push_back(0);
    }
    return out;
}

// The sixteen colours of the icon. Entry 0 also fills the pixels that the mask makes transparent.
constexpr std::array<std::array<std::uint8_t, 3>, 16> kIconPalette = {{
    {0, 0, 0},
    {30, 30, 34},
    {60, 60, 64},
    {96, 96, 100},
    {124, 124, 128},
    {156, 156, 160},
    {196, 196, 200},
    {236, 236, 240},
    {16, 30, 72},
    {24, 56, 140},
    {40, 76, 160},
    {60, 120, 220},
    {100, 160, 240},
    {150, 200, 250},
    {110, 118, 140},
    {255, 255, 255},
}};

// An icon reduced to its palette: an entry per pixel, and whether the pixel is shown.
struct IndexedIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> index;
    std::vector<bool> opaque;
};

IndexedIcon Reduce(const Canvas& c)
{
    IndexedIcon icon{c.Width(), c.Height(), {}, {}};
    for (int y = 0; y < c.Height(); ++y) {
        for (int x = 0; x < c.Width(); ++x) {
            const bool shown = c.CoverageAt(x, y) >= 0.5;
            std::uint8_t best = 0;
            if (shown) {
                const Colour p = c.At(x, y);
                double bestDistance = 1e9;
                for (std::size_t k = 0; k < kIconPalette.size(); ++k) {
                    const double dr = p.r - kIconPalette[k][0];
                    const double dg = p.g - kIconPalette[k][1];
                    const double db = p.b - kIconPalette[k][2];
                    const double distance = dr * dr + dg * dg + db * db;
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = static_cast<std::uint8_t>(k);
                    }
                }
            }
            icon.index.push_back(best);
            icon.opaque.push_back(shown);
        }
    }
    return icon;
}

// Icon file with one 4-bit image: directory, bitmap header of twice the height, palette, colour
// rows and mask rows, both bottom-up. A set mask bit makes its pixel transparent.
std::vector<std::uint8_t> IconFile(const IndexedIcon& icon)
{
    const auto width = static_cast<std::uint32_t>(icon.width);
    const auto height = static_cast<std::uint32_t>(icon.height);
    const std::uint32_t colourRow = (width * 4 + 31) / 32 * 4;
    const std::uint32_t maskRow = (width + 31) / 32 * 4;
    const std::uint32_t imageBytes = 40 + 16 * 4 + (colourRow + maskRow) * height;

    std::vector<std::uint8_t> out;
    Put16(out, 0);
    Put16(out, 1); // an icon
    Put16(out, 1); // one image
    out.push_back(static_cast<std::uint8_t>(width));
    out.push_back(static_cast<std::uint8_t>(height));
    out.push_back(16); // colours
    out.push_back(0);
    Put16(out, 1); // planes
    Put16(out, 4); // bits per pixel
    Put32(out, imageBytes);
    Put32(out, 6 + 16); // where the image starts

    Put32(out, 40);
    Put32(out, width);
    Put32(out, height * 2); // colour rows and mask rows
    Put16(out, 1);
    Put16(out, 4);
    Put32(out, 0);
    Put32(out, (colourRow + maskRow) * height);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 16);
    Put32(out, 0);
    for (const auto& colour : kIconPalette) {
        out.push_back(colour[2]);
        out.push_back(colour[1]);
        out.push_back(colour[0]);
        out.push_back(0);
    }
    for (int y = icon.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(colourRow, 0);
        for (int x = 0; x < icon.width; ++x) {
            const std::uint8_t index = icon.index[static_cast<std::size_t>(y * icon.width + x)];
            row[static_cast<std::size_t>(x / 2)] |=
                static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = icon.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(maskRow, 0);
        for (int x = 0; x < icon.width; ++x) {
            if (!icon.opaque[static_cast<std::size_t>(y * icon.width + x)])
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t k = 0; k < size; ++k) {
        crc ^= data[k];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBig32(out, Crc32(typed.data(), typed.size()));
}

// Deflate with the fixed Huffman codes (RFC 1951, 3.2.6): repeats found through a hash of the next
// three bytes, the longest of the last few candidates taken, else a literal.
class BitWriter {
public:
    // `count` bits of `value`, lowest first.
    void Bits(std::uint32_t value, int count)
    {
        for (int k = 0; k < count; ++k) {
            if (used_ == 0)
                bytes_.push_back(0);
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (((value >> k) & 1u) << used_));
            used_ = (used_ + 1) % 8;
        }
    }
    // A Huffman code: its bits from the highest.
    void Code(std::uint32_t code, int length)
    {
        for (int k = length - 1; k >= 0; --k)
            Bits((code >> k) & 1u, 1);
    }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

void PutLiteralOrLength(BitWriter& out, unsigned symbol)
{
    if (symbol < 144)
        out.Code(0x30 + symbol, 8);
    else if (symbol < 256)
        out.Code(0x190 + (symbol - 144), 9);
    else if (symbol < 280)
        out.Code(symbol - 256, 7);
    else
        out.Code(0xC0 + (symbol - 280), 8);
}

constexpr std::array<unsigned, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void PutMatch(BitWriter& out, unsigned length, unsigned distance)
{
    std::size_t l = kLengthBase.size() - 1;
    while (kLengthBase[l] > length)
        --l;
    PutLiteralOrLength(out, static_cast<unsigned>(257 + l));
    out.Bits(length - kLengthBase[l], kLengthExtra[l]);
    std::size_t d = kDistanceBase.size() - 1;
    while (kDistanceBase[d] > distance)
        --d;
    out.Code(static_cast<std::uint32_t>(d), 5);
    out.Bits(distance - kDistanceBase[d], kDistanceExtra[d]);
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data)
{
    constexpr std::size_t kWindow = 32768;
    constexpr std::size_t kMaxLength = 258;
    constexpr int kCandidates = 64;
    constexpr std::size_t kNone = SIZE_MAX;
    std::vector<std::size_t> head(1 << 15, kNone);
    std::vector<std::size_t> previous(data.size(), kNone);
    const auto hash = [&](std::size_t at) {
        return ((data[at] << 10) ^ (data[at + 1] << 5) ^ data[at + 2]) & 0x7FFFu;
    };
    const auto remember = [&](std::size_t at) {
        if (at + 3 > data.size())
            return;
        const unsigned h = hash(at);
        previous[at] = head[h];
        head[h] = at;
    };

    BitWriter out;
    out.Bits(1, 1); // the last block
    out.Bits(1, 2); // fixed Huffman codes
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t bestLength = 0;
        std::size_t bestDistance = 0;
        if (at + 3 <= data.size()) {
            std::size_t candidate = head[hash(at)];
            for (int tries = 0; tries < kCandidates && candidate != kNone && at - candidate <= kWindow;
                 ++tries) {
                std::size_t length = 0;
                const std::size_t most = std::min(kMaxLength, data.size() - at);
                while (length < most && data[candidate + length] == data[at + length])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = at - candidate;
                }
                candidate = previous[candidate];
            }
        }
        if (bestLength >= 3) {
            PutMatch(out, static_cast<unsigned>(bestLength), static_cast<unsigned>(bestDistance));
            for (std::size_t k = 0; k < bestLength; ++k)
                remember(at + k);
            at += bestLength;
        } else {
            PutLiteralOrLength(out, data[at]);
            remember(at);
            ++at;
        }
    }
    PutLiteralOrLength(out, 256); // end of block
    return out.Take();
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// The rows of an RGBA picture, each after the PNG filter that leaves the smallest sum of
// differences (the usual choice): none, Sub, Up, Average or Paeth.
std::vector<std::uint8_t> FilteredRows(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> above(stride, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &rgba[static_cast<std::size_t>(y) * stride];
        std::vector<std::uint8_t> best;
        unsigned long bestSum = ULONG_MAX;
        std::uint8_t bestType = 0;
        for (std::uint8_t type = 0; type < 5; ++type) {
            std::vector<std::uint8_t> filtered(stride);
            unsigned long sum = 0;
            for (std::size_t k = 0; k < stride; ++k) {
                const int a = k >= 4 ? row[k - 4] : 0;
                const int b = above[k];
                const int c = k >= 4 ? above[k - 4] : 0;
                int predicted = 0;
                switch (type) {
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4: {
                    const int p = a + b - c;
                    const int pa = std::abs(p - a);
                    const int pb = std::abs(p - b);
                    const int pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default:
                    break;
                }
                filtered[k] = static_cast<std::uint8_t>(row[k] - predicted);
                sum += static_cast<unsigned long>(
                    std::abs(static_cast<int>(static_cast<std::int8_t>(filtered[k]))));
            }
            if (sum < bestSum) {
                bestSum = sum;
                best = std::move(filtered);
                bestType = type;
            }
        }
        out.push_back(bestType);
        out.insert(out.end(), best.begin(), best.end());
        above.assign(row, row + stride);
    }
    return out;
}

// A picture with its coverage as an 8-bit RGBA PNG.
std::vector<std::uint8_t> PngFile(const Canvas& c)
{
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < c.Height(); ++y) {
        for (int x = 0; x < c.Width(); ++x) {
            const double alpha = c.CoverageAt(x, y);
            const Colour p = alpha > 0 ? c.At(x, y) : Colour{0, 0, 0};
            rgba.insert(rgba.end(), {ToByte(p.r), ToByte(p.g), ToByte(p.b), ToByte(alpha * 255)});
        }
    }
    const std::vector<std::uint8_t> raw = FilteredRows(rgba, c.Width(), c.Height());

    std::vector<std::uint8_t> header;
    PutBig32(header, static_cast<std::uint32_t>(c.Width()));
    PutBig32(header, static_cast<std::uint32_t>(c.Height()));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, filtered rows, no interlace

    std::vector<std::uint8_t> zlib = {0x78, 0x01}; // deflate with a 32 KB window
    const std::vector<std::uint8_t> compressed = Deflate(raw);
    zlib.insert(zlib.end(), compressed.begin(), compressed.end());
    PutBig32(zlib, Adler32(raw));

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", zlib);
    PutChunk(out, "IEND", {});
    return out;
}

void WriteAndReport(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteFile(path, bytes);
    std::cout << "wrote " << path << " (" << bytes.size() << " bytes)\n";
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    try {
        WriteAndReport(folder + "listener.bmp", BitmapFile(DrawListener()));
        WriteAndReport(folder + "speakers.bmp", BitmapFile(DrawSpeakers()));
        WriteAndReport(folder + "vortelle.ico", IconFile(Reduce(DrawIcon())));
        for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
            const std::string apps =
                folder + "icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
            std::filesystem::create_directories(apps);
            WriteAndReport(apps + "/vortelle.png", PngFile(DrawThemeIcon(size)));
        }
    } catch (const std::exception& error) {
        std::cerr << "draw_pictures: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
