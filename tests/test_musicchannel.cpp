// The music as the engine takes it: a decoder's channel that loops only when asked to and decodes
// the same music however it is taken.

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "support/audiotesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

TEST(MusicChannel, LoopsOnlyWhenAskedTo)
{
    const std::vector<float> decoded = PlainDecode(1 << 22, false); // well past the end
    std::size_t lastFrame = decoded.size() / 2;
    while (lastFrame > 0 && decoded[2 * lastFrame - 1] == 0.0f && decoded[2 * lastFrame - 2] == 0.0f)
        --lastFrame;
    ASSERT_GT(lastFrame, 30u * kMusicSampleRate) << "the piece plays at least half a minute";
    ASSERT_LT(lastFrame, 90u * kMusicSampleRate);

    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        auto channel = EmbeddedChannel();
        ASSERT_NE(channel, nullptr);
        channel->SetLoop(loop);
        std::vector<float> block(2 * 4096);
        for (std::size_t frames = 0; frames < lastFrame + 2 * kMusicSampleRate; frames += 4096)
            channel->Decode(block.data(), 4096);
        // Two seconds past the end: the beginning again, or silence.
        double power = 0.0;
        for (float sample : block)
            power += double(sample) * sample;
        EXPECT_EQ(power > 0.0, loop);
        EXPECT_EQ(channel->Ended(), !loop);
    }
}

// The decoder is read in pieces of the same size whatever the blocks it is asked for, so the music
// is the same to the bit however it is taken: by the decoding thread, by a rendering to a file, or
// a frame at a time. Across the music's loop point too.
TEST(MusicChannel, DecodesTheSameMusicHoweverItIsTaken)
{
    struct Taking {
        const char* what;
        std::vector<std::size_t> blocks; // taken in turn, over and over
        double seconds;
        bool pastTheLoopPoint;
    };
    const std::vector<Taking> takings = {
        {"a frame at a time", {1}, 2.0, false},
        {"a piece at a time", {static_cast<std::size_t>(kDecodeFrames)}, 2.0, false},
        {"a frame less than a piece", {static_cast<std::size_t>(kDecodeFrames) - 1}, 2.0, false},
        {"a frame more than a piece", {static_cast<std::size_t>(kDecodeFrames) + 1}, 2.0, false},
        {"many pieces at once", {5000}, 2.0, false},
        {"blocks of every size, past the loop point", {1, 700, 3, 256, 128, 1023, 90, 2}, 62.0, true},
    };
    for (const Taking& taking : takings) {
        SCOPED_TRACE(taking.what);
        const auto frames = static_cast<std::size_t>(taking.seconds * kMusicSampleRate);
        auto channel = EmbeddedChannel();
        ASSERT_NE(channel, nullptr);
        channel->SetLoop(true);
        if (taking.pastTheLoopPoint) {
            ASSERT_LT(channel->DurationSeconds() + 1.0, taking.seconds);
        }
        std::vector<float> taken(2 * frames);
        for (std::size_t done = 0, turn = 0; done < frames; ++turn) {
            const std::size_t count = std::min(taking.blocks[turn % taking.blocks.size()], frames - done);
            EXPECT_EQ(channel->Decode(taken.data() + 2 * done, count), count);
            done += count;
        }
        const std::vector<float> plain = PlainDecode(frames);
        const auto differ = std::mismatch(taken.begin(), taken.end(), plain.begin());
        EXPECT_TRUE(differ.first == taken.end())
            << "other music from frame " << (differ.first - taken.begin()) / 2;
    }
}

} // namespace
