// The music as the engine takes it: a decoder's channel that loops only when asked to, decodes the
// same music however it is taken, and hands it to its chain of DSP callbacks by priority.

#include "audio/common/audiosettings.h"
#include "audio/common/dspcallback.h"
#include "audio/decode/musicchannel.h"
#include "support/audiotesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
            channel->Render(block.data(), 4096, true);
        // Two seconds past the end: the beginning again, or silence.
        double power = 0.0;
        for (float sample : block)
            power += double(sample) * sample;
        EXPECT_EQ(power > 0.0, loop);
        EXPECT_EQ(channel->Ended(), !loop);
    }
}

struct Call {
    int id;
    std::uint32_t length;
};
std::vector<Call>* g_order = nullptr;

void RecordFirst(AudioHandle, AudioHandle, void*, std::uint32_t length, void*)
{
    g_order->push_back({1, length});
}
void RecordSecond(AudioHandle, AudioHandle, void*, std::uint32_t length, void*)
{
    g_order->push_back({2, length});
}
void RecordThird(AudioHandle, AudioHandle, void*, std::uint32_t length, void*)
{
    g_order->push_back({3, length});
}

TEST(MusicChannel, RunsItsDspsByPriorityThenAttachment)
{
    auto channel = EmbeddedChannel();
    ASSERT_NE(channel, nullptr);
    std::vector<Call> order;
    g_order = &order;
    channel->AttachDsp(10, RecordFirst, nullptr, 1);
    channel->AttachDsp(11, RecordSecond, nullptr, 5);
    channel->AttachDsp(12, RecordThird, nullptr, 5);
    std::vector<float> block(2 * 256);
    channel->Render(block.data(), 256, true);
    g_order = nullptr;
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].id, 2);
    EXPECT_EQ(order[1].id, 3);
    EXPECT_EQ(order[2].id, 1);
    EXPECT_EQ(order[0].length, 256u * 8);
}

// Negates every sample it is given, as 16-bit integers.
void Negate16(AudioHandle, AudioHandle, void* buffer, std::uint32_t length, void*)
{
    auto* samples = static_cast<std::int16_t*>(buffer);
    for (std::uint32_t i = 0; i < length / 2; ++i)
        samples[i] = static_cast<std::int16_t>(-samples[i]);
}

TEST(MusicChannel, HandsIntegerSamplesToDspsUnlessFloatIsOn)
{
    auto channel = EmbeddedChannel();
    ASSERT_NE(channel, nullptr);
    channel->AttachDsp(2, Negate16, nullptr, 1);
    std::vector<float> block(2 * 4096);
    channel->Render(block.data(), 4096, false);
    const std::vector<float> plain = PlainDecode(4096);
    double largestError = 0.0;
    for (std::size_t i = 0; i < plain.size(); ++i)
        largestError = std::max(largestError, std::fabs(double(block[i]) + plain[i]));
    EXPECT_LE(largestError, 1.0 / 32768.0);
    EXPECT_GT(std::fabs(plain[2 * 4000]), 0.0f); // the music is not silent there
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
