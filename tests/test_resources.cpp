// The files that the program carries inside itself: found by type and name regardless of case,
// and what each of them is.

#include "resources/resourcelookup.h"
#include "support/audiotesting.h"

#include <QImage>

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

namespace {

// Both bitmaps must show this colour in their four corners. qRgb sets alpha to 255, so it compares
// equal to an opaque pixel read back from a QImage.
const QRgb kGrey = qRgb(230, 230, 230);

TEST(LoadResource, FindsByTypeAndNameRegardlessOfCase)
{
    const QByteArray music = LoadResource("Vortelle", "Music");
    // Checked before the comparisons, which three empty results would also satisfy.
    EXPECT_FALSE(music.isEmpty());
    EXPECT_EQ(LoadResource("VORTELLE", "MUSIC"), music);
    EXPECT_EQ(LoadResource("vortelle", "music"), music);
    EXPECT_FALSE(LoadResource("listener", "bitmap").isEmpty());

    struct Missing {
        const char* name;
        const char* type;
    };
    // Each pair gets one half wrong: an unknown name under a type that exists, then a known name
    // under an unknown type. The message quotes the name in both cases, so the second expects
    // "Resource Vortelle not found".
    for (const Missing& missing : {Missing{"Nothing", "Music"}, Missing{"Vortelle", "Nothing"}}) {
        try {
            LoadResource(missing.name, missing.type);
            // Reached only when the lookup returns. The failure is recorded without leaving the
            // loop, so the other pair is still tried.
            ADD_FAILURE() << missing.name << " of type " << missing.type << " was found";
        } catch (const ResourceNotFound& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Resource ") + missing.name + " not found");
        }
    }
}

TEST(EmbeddedMusic, IsAnS3mModuleWhoseChannelsDifferClearly)
{
    const QByteArray bytes = LoadResource("Vortelle", "Music");
    std::ostringstream log;
    openmpt::module module(bytes.constData(), static_cast<std::size_t>(bytes.size()), log);
    EXPECT_EQ(module.get_metadata("type"), "s3m");
    EXPECT_GE(module.get_duration_seconds(), 30.0);
    EXPECT_LE(module.get_duration_seconds(), 90.0);

    // Over the first twenty seconds the side voices keep the channels well apart.
    const std::vector<float> music = PlainDecode(20 * kMusicSampleRate);
    // Samples alternate between the two channels. For a pair 0.5 and 0.1, sum gains 0.36 and
    // difference gains 0.16.
    double sum = 0.0;
    double difference = 0.0;
    double peak = 0.0;
    // Written as i + 1 < size because size() - 1 would wrap around on an empty vector.
    for (std::size_t i = 0; i + 1 < music.size(); i += 2) {
        sum += std::pow(double(music[i]) + music[i + 1], 2);
        difference += std::pow(double(music[i]) - music[i + 1], 2);
        peak = std::max({peak, std::fabs(double(music[i])), std::fabs(double(music[i + 1]))});
    }
    // Identical channels give 0 and one silent channel gives 1. Complete silence gives 0 / 0, a
    // NaN, which fails the comparison too.
    EXPECT_GT(std::sqrt(difference / sum), 0.3);
    EXPECT_LT(peak, 1.0); // no clipping
}

// Starts at the highest byte and shifts it up as lower ones join: 13 0B 00 00 (hex) becomes
// 0x0B13, or 2835. The cast to an unsigned byte stops values from 0x80 up being sign-extended over
// the rest. The caller must ensure that at + 3 lies inside the array.
std::uint32_t Le32(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + k]);
    return value;
}

std::uint16_t Le16(const QByteArray& bytes, int at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at])
                                      | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// The bitmaps: uncompressed 24-bit, bottom-up, the figure in its tones on the grey with the four
// corners grey.
TEST(SpriteBitmaps, HeadersAndBackground)
{
    struct Case {
        const char* name;
        std::uint32_t width, height;
        bool blue; // tones of blue, else of grey
    };
    const Case cases[] = {{"LISTENER", 32, 32, true}, {"SPEAKERS", 48, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = LoadResource(c.name, "BITMAP");
        // BMP rows are padded to a multiple of four bytes. Widths 32 and 48 give rows of 96 and
        // 144 bytes, so no padding is counted; a width that is not a multiple of four would need
        // it.
        const std::uint32_t pixelBytes = c.width * 3 * c.height;
        // Stops the test on a wrong size, since the reads below use fixed offsets.
        ASSERT_EQ(file.size(), 14 + 40 + pixelBytes);
        EXPECT_EQ(file.left(2), "BM");
        EXPECT_EQ(Le32(file, 10), 54u); // the pixels follow the headers
        // From here offsets count from the info header, 14 bytes into the file.
        const QByteArray info = file.mid(14);
        EXPECT_EQ(Le32(info, 0), 40u);
        EXPECT_EQ(Le32(info, 4), c.width);
        EXPECT_EQ(Le32(info, 8), c.height); // positive: bottom-up
        EXPECT_EQ(Le16(info, 12), 1);       // planes
        EXPECT_EQ(Le16(info, 14), 24);      // bits per pixel
        EXPECT_EQ(Le32(info, 16), 0u);      // BI_RGB
        EXPECT_EQ(Le32(info, 20), pixelBytes);
        EXPECT_EQ(Le32(info, 24), 2835u);
        EXPECT_EQ(Le32(info, 28), 2835u);
        EXPECT_EQ(Le32(info, 32), 0u); // colours used
        EXPECT_EQ(Le32(info, 36), 0u); // colours important

        QImage picture;
        ASSERT_TRUE(picture.loadFromData(file, "BMP"));
        // Last valid indices rather than sizes, hence the inclusive loops below.
        const int w = picture.width() - 1;
        const int h = picture.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            EXPECT_EQ(picture.pixel(corner), kGrey);
        for (int y = 0; y <= h; ++y) {
            for (int x = 0; x <= w; ++x) {
                const QColor p = picture.pixelColor(x, y);
                // Blue need only match the larger of the other channels, so the grey background
                // passes as well. For the grey picture the channels may differ by up to 8: (100,
                // 104, 108) passes, (100, 104, 109) does not.
                if (c.blue)
                    ASSERT_TRUE(p.blue() >= p.red() && p.blue() >= p.green()) << x << ", " << y;
                else
                    ASSERT_LE(std::max({p.red(), p.green(), p.blue()})
                                  - std::min({p.red(), p.green(), p.blue()}),
                              8)
                        << x << ", " << y;
            }
        }
    }
}

// The icon: one 32 x 32 image in 16 colours.
TEST(ProgramIcon, SixteenColoursAtThirtyTwoPixels)
{
    const QByteArray file = LoadResource("MainIcon", "Icon");
    // A 6-byte directory header plus one 16-byte entry, which covers every offset read below.
    ASSERT_GE(file.size(), 22);
    EXPECT_EQ(Le16(file, 2), 1); // an icon
    EXPECT_EQ(Le16(file, 4), 1); // one image
    EXPECT_EQ(static_cast<std::uint8_t>(file[6]), 32);
    EXPECT_EQ(static_cast<std::uint8_t>(file[7]), 32);
    EXPECT_EQ(static_cast<std::uint8_t>(file[8]), 16); // colours
    // Agrees with the colour count above: 2 to the power 4 is 16.
    EXPECT_EQ(Le16(file, 12), 4);                      // bits per pixel
}

} // namespace
