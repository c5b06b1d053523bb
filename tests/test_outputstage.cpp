// The stage after the mix: the volume, ramped and then exact, the pause, and the meters of what is
// heard.

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/engine/blockpipeline.h"
#include "audio/engine/musicqueue.h"
#include "audio/mix/outputstage.h"
#include "support/audiotesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The stage after the mix: the music through a BlockPipeline, its queue filled by the test, with the
// stage set as a test case asks, block by block.
class OutputStageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        channel_ = EmbeddedChannel();
        ASSERT_NE(channel_, nullptr);
        channel_->SetLoop(true);
        pipeline_.Play(kMusicSampleRate);
        pipeline_.stage = &stage_;
        MusicQueue::Hold hold(queue_);
        hold.SetMusic(channel_.get());
    }

    std::vector<float> Play(std::size_t frames)
    {
        {
            MusicQueue::Hold hold(queue_);
            hold.Fill(frames);
        }
        std::vector<float> block(2 * frames);
        pipeline_.RenderBlock(block.data(), frames);
        return block;
    }

    std::unique_ptr<MusicChannel> channel_;
    MusicQueue queue_;
    MixTiming timing_;
    BlockPipeline pipeline_{queue_, timing_};
    OutputStage stage_;
};

TEST_F(OutputStageTest, TheVolumeScalesTheMixExactlyAfterARampAndTheMetersMeasureWhatIsHeard)
{
    const std::vector<float> music = PlainDecode(4 * 256);
    const auto part = [&](int block) {
        return std::vector<float>(music.begin() + 512 * block, music.begin() + 512 * (block + 1));
    };
    EXPECT_EQ(Play(256), part(0)) << "0 dB leaves the mix as it is, to the bit";

    stage_.SetGain(GainOfDb(-6));
    const std::vector<float> ramp = Play(256);
    const std::vector<float> quieter = Play(256);
    for (std::size_t i = 0; i < quieter.size(); ++i)
        ASSERT_EQ(quieter[i], part(2)[i] * GainOfDb(-6)) << "sample " << i;
    // Across the ramp, each frame's gain lies between the two, falling.
    float lastGain = 1.0f;
    int checked = 0;
    for (std::size_t i = 0; i < ramp.size(); i += 2) {
        if (std::fabs(part(1)[i]) < 1e-3f)
            continue;
        const float gain = ramp[i] / part(1)[i];
        EXPECT_LE(gain, lastGain + 1e-4f);
        EXPECT_GE(gain, GainOfDb(-6) - 1e-4f);
        lastGain = gain;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(ramp[ramp.size() - 2], part(1)[ramp.size() - 2] * GainOfDb(-6));

    stage_.Meter().Take();
    const std::vector<float> heard = Play(256);
    float loudest = 0.0f;
    for (std::size_t i = 0; i < heard.size(); i += 2)
        loudest = std::max(loudest, std::fabs(heard[i]));
    EXPECT_EQ(stage_.Meter().Take().left.peak, loudest);

    stage_.SetGain(0.0f); // mute
    Play(256);
    stage_.Meter().Take();
    const std::vector<float> muted = Play(256);
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(stage_.Meter().Take().left.peak, 0.0f);
}

TEST_F(OutputStageTest, APauseIsSilenceAndTheMusicGoesOnFromWhereItWas)
{
    std::vector<float> heard = Play(256);
    stage_.SetPaused(true);
    for (int block = 0; block < 3; ++block) {
        const std::vector<float> paused = Play(256);
        EXPECT_TRUE(std::all_of(paused.begin(), paused.end(), [](float s) { return s == 0.0f; }));
    }
    EXPECT_EQ(timing_.underruns.load(), 0u) << "a pause is no decoder's lateness";
    stage_.SetPaused(false);
    const std::vector<float> after = Play(256);
    heard.insert(heard.end(), after.begin(), after.end());
    EXPECT_EQ(heard, PlainDecode(2 * 256));
}

// A device gets full scale at most, and the clip is counted; a float file keeps what lies beyond
// it. Neither changes a sample within full scale, and only the device's stage measures.
TEST(OutputStage, ADeviceGetsTheClipAFileKeepsWhatLiesBeyondFullScale)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const std::vector<float> mixed{0.25f, -1.0f, 1.5f, -3.0f, -kInfinity, 64.0f};
    struct Row {
        const char* what;
        OutputStage::Target target;
        std::vector<float> written;
        std::uint64_t changed;
        float peakMeasured;
    };
    const Row rows[] = {
        {"device", OutputStage::Target::Device, {0.25f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f}, 4, 1.0f},
        {"file", OutputStage::Target::File, {0.25f, -1.0f, 1.5f, -3.0f, -kInfinity, 64.0f}, 0, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OutputStage stage(row.target);
        std::vector<float> frames = mixed;
        stage.Finish(frames.data(), frames.size() / 2, kMusicSampleRate);
        EXPECT_EQ(frames, row.written);
        EXPECT_EQ(stage.ClippedSamples(), row.changed);
        EXPECT_EQ(stage.Meter().Take().left.peak, row.peakMeasured);
    }
}

TEST(OutputStage, VolumeInDecibels)
{
    EXPECT_EQ(GainOfDb(0), 1.0f);
    EXPECT_NEAR(GainOfDb(-6), 0.501187f, 1e-6f);
    EXPECT_NEAR(GainOfDb(12), 3.981072f, 1e-5f);
    EXPECT_NEAR(GainOfDb(-40), 0.01f, 1e-7f);
}

} // namespace
