// The mix switch, as the layer's pipeline runs it on the audio thread: the exact mix to the bit while
// it is asked for, the binaural one in the blocks it is asked for, and the change between them
// without a click and without a gap, also when it is asked back halfway through a fade; the pan
// laws, their distance models and their loudness matching switched the same way, without an
// allocation; and the cross-fade itself.

#include "audio/decode/musicchannel.h"
#include "audio/engine/blockpipeline.h"
#include "audio/engine/musicqueue.h"
#include "audio/mix/binauralmix.h"
#include "audio/mix/mixcrossfade.h"
#include "audio/mix/mixswitch.h"
#include "scene/scene.h"
#include "support/allocationcount.h"
#include "support/audiotesting.h"
#include "support/earsignals.h"
#include "support/openalsuppression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr auto kPeriod = static_cast<std::size_t>(kPeriodFrames);

// The pair on the listener's left, facing it.
void PlaceOnTheLeft(Scene& scene)
{
    Store(scene.CamRot, 0.0f);
    Store(scene.SrcRot, 270.0f);
    Store(scene.Distance, 5.0f);
    Store(scene.RelAngle, 90.0f);
}

// The built-in music through the layer's pipeline and a mix switch, block by block, as the audio
// thread renders it; `asks` says before which blocks the binaural mix (true) or the exact one is
// asked for.
struct SwitchedRun {
    std::vector<float> frames;
    std::uint64_t binauralBlocks = 0;
    std::vector<bool> heardBinaural; // what MixSwitch::Mix said of each block
};

SwitchedRun RenderSwitched(MixSwitch& mix, std::size_t blocks, const std::map<std::size_t, bool>& asks)
{
    const QByteArray bytes = EmbeddedMusic();
    auto music =
        MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()), kMusicSampleRate, 1);
    music->SetLoop(true);
    MusicQueue queue;
    MixTiming timing;
    BlockPipeline pipeline(queue, timing);
    pipeline.Play(kMusicSampleRate, &mix);
    {
        MusicQueue::Hold hold(queue);
        hold.SetMusic(music.get());
        hold.Fill(MusicQueue::kAheadFrames);
    }

    SwitchedRun run;
    run.frames.resize(2 * kPeriod * blocks);
    for (std::size_t block = 0; block < blocks; ++block) {
        if (const auto ask = asks.find(block); ask != asks.end())
            mix.AskBinaural(ask->second);
        while (queue.Ready() < kPeriod)
            std::this_thread::yield();
        const std::uint64_t before = timing.binauralBlocks.load();
        pipeline.RenderBlock(run.frames.data() + 2 * kPeriod * block, kPeriod);
        run.heardBinaural.push_back(timing.binauralBlocks.load() > before);
    }
    EXPECT_EQ(timing.underruns.load(), 0u);
    run.binauralBlocks = timing.binauralBlocks.load();
    return run;
}

// The music mixed through `mix` a block at a time, with `asks` before the blocks they name; the
// allocator's calls counted on the way.
struct LawRun {
    std::vector<float> frames;
    long allocations = 0;
};

LawRun MixBlocks(MixSwitch& mix, const std::vector<float>& music,
                 const std::map<std::size_t, std::function<void(MixSwitch&)>>& asks = {})
{
    LawRun run{music, 0};
    const std::size_t blocks = music.size() / (2 * kPeriod);
    CountingOnThisThread counting;
    for (std::size_t block = 0; block < blocks; ++block) {
        if (const auto ask = asks.find(block); ask != asks.end())
            ask->second(mix);
        mix.Mix(run.frames.data() + 2 * kPeriod * block, kPeriod);
    }
    run.allocations = counting.Calls();
    return run;
}

// The longest run of frames silent on both channels, from the first sound on.
std::size_t LongestSilence(const std::vector<float>& frames)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t frame = FirstSound(frames) / 2; 2 * frame < frames.size(); ++frame) {
        run = frames[2 * frame] == 0.0f && frames[2 * frame + 1] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The frame where a block starts.
std::size_t FrameOf(std::size_t block)
{
    return block * kPeriod;
}

TEST(MixSwitch, SwitchesWhileTheMusicPlaysWithoutAClickOrAGap)
{
    Scene scene;
    PlaceOnTheLeft(scene);
    const std::size_t blocks = 400;

    // Each mix on its own: the exact one is SpatialDSP on the music, the binaural one a mix that
    // has rendered every block.
    const std::vector<float> exact = MixedDecode(FrameOf(blocks), scene);
    std::vector<float> binauralAlone = PlainDecode(FrameOf(blocks));
    {
        BinauralMix alone;
        for (std::size_t block = 0; block < blocks; ++block)
            alone.Render(scene, binauralAlone.data() + 2 * FrameOf(block), kPeriod);
    }

    // The switches come where a switch without a fade would step the most: at the start of the
    // block, within each stretch, where the two mixes are furthest apart. Binaural in the first,
    // exact in the second, binaural in the third and, with the fade a third done, exact again.
    const auto furthestApart = [&](std::size_t from, std::size_t to) {
        std::size_t chosen = from;
        float largest = -1.0f;
        for (std::size_t block = from; block < to; ++block) {
            for (std::size_t c = 0; c < 2; ++c) {
                const std::size_t at = 2 * FrameOf(block) + c;
                if (std::fabs(exact[at] - binauralAlone[at]) > largest) {
                    largest = std::fabs(exact[at] - binauralAlone[at]);
                    chosen = block;
                }
            }
        }
        return chosen;
    };
    const std::size_t toBinaural = furthestApart(80, 120);
    const std::size_t toExact = furthestApart(180, 220);
    const std::size_t again = furthestApart(280, 320);
    const std::size_t back = again + 2;

    BinauralMix binaural;
    MixSwitch mix(scene, &binaural);
    mix.AskLoudnessMatch(false); // the binaural mix as it comes, to compare with the mix alone
    const SwitchedRun run =
        RenderSwitched(mix, blocks, {{toBinaural, true}, {toExact, false}, {again, true}, {back, false}});

    // The binaural mix is heard from the block it is asked for up to the end of the fade out after
    // it; and in the fade that turned round, as many blocks back as it went forward.
    const std::size_t fadeBlocks = (kCrossFadeFrames + kPeriod - 1) / kPeriod;
    EXPECT_EQ(fadeBlocks, 7u);
    EXPECT_EQ(run.binauralBlocks, toExact + fadeBlocks - toBinaural + 4);
    for (std::size_t block = 0; block < blocks; ++block) {
        const bool binaural =
            (block >= toBinaural && block < toExact + fadeBlocks) || (block >= again && block < back + 2);
        EXPECT_EQ(run.heardBinaural[block], binaural) << "block " << block;
    }

    // The exact mix, where it is heard alone, is SpatialDSP on the music to the bit.
    const std::pair<std::size_t, std::size_t> exactAlone[] = {
        {0, toBinaural}, {toExact + fadeBlocks, again}, {back + 2, blocks}};
    for (const auto& [from, to] : exactAlone) {
        SCOPED_TRACE(testing::Message() << "blocks " << from << " to " << to);
        const auto at = static_cast<std::ptrdiff_t>(2 * FrameOf(from));
        const auto end = static_cast<std::ptrdiff_t>(2 * FrameOf(to));
        EXPECT_TRUE(std::equal(run.frames.begin() + at, run.frames.begin() + end, exact.begin() + at));
    }

    // No gap: the built-in music has no stretch of exact silence in either mix.
    EXPECT_LT(LongestSilence(run.frames), 16u);

    // No click: across each switch the sound steps from one sample to the next, frame by frame,
    // no further than the larger step of the two mixes on their own there, but for the ramp's own
    // step: its gain changes by at most pi / 2 / kCrossFadeFrames from one frame to the next, times
    // how far apart the mixes are.
    const float rampSlope = std::numbers::pi_v<float> / 2.0f / kCrossFadeFrames;
    for (const std::size_t block : {toBinaural, toExact, again}) {
        SCOPED_TRACE(testing::Message() << "the switch at block " << block);
        float excess = 0.0f; // of a step over the larger of the two own steps and the ramp's
        for (std::size_t frame = FrameOf(block) - 1; frame < FrameOf(block) + kCrossFadeFrames + kPeriod;
             ++frame) {
            for (std::size_t c = 0; c < 2; ++c) {
                const std::size_t at = 2 * frame + c;
                const std::size_t before = at - 2;
                const float step = std::fabs(run.frames[at] - run.frames[before]);
                const float own = std::max(std::fabs(exact[at] - exact[before]),
                                           std::fabs(binauralAlone[at] - binauralAlone[before]));
                const float ramp = rampSlope * std::fabs(exact[before] - binauralAlone[before]);
                excess = std::max(excess, step - own - ramp);
            }
        }
        std::printf("switch at block %zu: a step larger than the mixes' own by %.5f at most\n", block,
                    static_cast<double>(excess));
        EXPECT_LT(excess, 1e-3f);
    }
}

// Without a binaural mix (OpenAL Soft could not make one), asking for it changes nothing.
TEST(MixSwitch, WithoutABinauralMixTheExactMixStays)
{
    Scene scene;
    PlaceOnTheLeft(scene);
    MixSwitch mix(scene);
    const SwitchedRun run = RenderSwitched(mix, 50, {{0, true}});
    EXPECT_EQ(run.binauralBlocks, 0u);
    EXPECT_EQ(run.frames, MixedDecode(50 * kPeriod, scene));
}

// The number keys' road: from the exact mix to the pan laws, their distance models and their
// loudness matching, and back, each change a cross-fade without a step, and without an allocation;
// the exact mix between them SpatialDSP to the bit.
TEST(MixSwitch, SwitchesBetweenTheLawsWithoutAStep)
{
    Scene scene;
    PlaceOnTheLeft(scene);
    const std::size_t blocks = 600;
    const std::vector<float> music = PlainDecode(FrameOf(blocks));
    const std::vector<float> exact = MixedDecode(FrameOf(blocks), scene);

    // Each choice heard alone, from the first block: what the switch must give between fades.
    const MixChoice power{Law::ConstantPower, DistanceModel::Inverse, true};
    const MixChoice linear{Law::Linear, DistanceModel::Exponential, true};
    const MixChoice linearRaw{Law::Linear, DistanceModel::Exponential, false};
    const MixChoice compromise{Law::Compromise, DistanceModel::Linear, true};
    const auto alone = [&](const MixChoice& choice) {
        MixSwitch mix(scene, nullptr, choice);
        return MixBlocks(mix, music).frames;
    };
    struct Stretch {
        const char* name;
        std::size_t from; // the block the choice is asked before
        MixChoice choice;
        std::vector<float> heard;
    };
    std::vector<Stretch> stretches = {
        {"exact", 0, MixChoice{}, exact},
        {"constant-power", 100, power, alone(power)},
        {"linear, exponential", 200, linear, alone(linear)},
        {"linear, not matched", 300, linearRaw, alone(linearRaw)},
        {"compromise, linear", 400, compromise, alone(compromise)},
        {"exact again", 500, MixChoice{}, exact},
    };
    std::map<std::size_t, std::function<void(MixSwitch&)>> asks;
    for (const Stretch& stretch : stretches) {
        asks[stretch.from] = [choice = stretch.choice](MixSwitch& mix) {
            mix.AskLaw(choice.law);
            mix.AskDistanceModel(choice.model);
            mix.AskLoudnessMatch(choice.matchLoudness);
        };
    }
    MixSwitch mix(scene);
    const LawRun run = MixBlocks(mix, music, asks);
    if (kAllocationsCounted) {
        EXPECT_EQ(run.allocations, 0) << "the mixing allocated";
    }

    const std::size_t fadeBlocks = (kCrossFadeFrames + kPeriod - 1) / kPeriod;
    const float rampSlope = std::numbers::pi_v<float> / 2.0f / kCrossFadeFrames;
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        const Stretch& stretch = stretches[k];
        SCOPED_TRACE(stretch.name);
        const std::size_t end = k + 1 < stretches.size() ? stretches[k + 1].from : blocks;
        // After the fade, the choice alone: to the bit for the exact mix; for a law, but for the
        // ramp of its matching gain, which starts where it is rather than where the mix alone had it.
        const std::size_t settled = stretch.from == 0 ? 0 : stretch.from + fadeBlocks;
        float furthest = 0.0f;
        for (std::size_t at = 2 * FrameOf(settled); at < 2 * FrameOf(end); ++at)
            furthest = std::max(furthest, std::fabs(run.frames[at] - stretch.heard[at]));
        if (stretch.choice.law == Law::Exact) {
            EXPECT_EQ(furthest, 0.0f);
        } else {
            EXPECT_LT(furthest, 1e-4f);
        }
        if (k == 0)
            continue;

        // Across the change, no step beyond the two choices' own and the ramp's.
        const std::vector<float>& before = stretches[k - 1].heard;
        const std::vector<float>& after = stretch.heard;
        float excess = 0.0f;
        for (std::size_t frame = FrameOf(stretch.from) - 1; frame < FrameOf(settled) + kPeriod; ++frame) {
            for (std::size_t c = 0; c < 2; ++c) {
                const std::size_t at = 2 * frame + c;
                const std::size_t previous = at - 2;
                const float step = std::fabs(run.frames[at] - run.frames[previous]);
                const float own = std::max(std::fabs(before[at] - before[previous]),
                                           std::fabs(after[at] - after[previous]));
                const float ramp = rampSlope * std::fabs(before[previous] - after[previous]);
                excess = std::max(excess, step - own - ramp);
            }
        }
        EXPECT_LT(excess, 1e-3f);
    }
}

// A pan law is the music through its four gains (LawGains), and its matching one gain more: without
// the matching, MixLawFrames on the music to the bit.
TEST(MixSwitch, APanLawIsItsFourGainsTimesItsMatchingGain)
{
    Scene scene;
    PlaceOnTheLeft(scene);
    const std::size_t blocks = 200;
    const std::vector<float> music = PlainDecode(FrameOf(blocks));
    for (const Law law : {Law::ConstantPower, Law::Compromise, Law::Linear}) {
        SCOPED_TRACE(LawName(law));
        const std::optional<MixGains> gains = LawGains(law, DistanceModel::Inverse, ReadScene(scene));
        ASSERT_TRUE(gains);
        std::vector<float> expected = music;
        MixLawFrames(*gains, expected.data(), FrameOf(blocks));

        MixSwitch raw(scene, nullptr, MixChoice{law, DistanceModel::Inverse, false});
        EXPECT_EQ(MixBlocks(raw, music).frames, expected);

        // Matched: the same sound, louder or quieter by one gain that settles as the music goes on.
        MixSwitch matched(scene, nullptr, MixChoice{law, DistanceModel::Inverse, true});
        const std::vector<float> heard = MixBlocks(matched, music).frames;
        double ratio = 0.0;
        for (std::size_t at = 2 * FrameOf(blocks - 10); at < heard.size(); ++at) {
            if (std::fabs(expected[at]) < 1e-3f)
                continue;
            const double here = heard[at] / expected[at];
            if (ratio == 0.0)
                ratio = here;
            EXPECT_NEAR(here, ratio, 1e-2 * ratio) << "sample " << at;
        }
        EXPECT_GT(ratio, 0.0);
    }
}

// ----------------------------------------------------------------------------------------------
// The cross-fade

TEST(MixCrossFade, TheGainIsARaisedCosine)
{
    const struct {
        std::size_t frame;
        std::size_t length;
        float gain;
    } cases[] = {
        {0, 882, 0.0f}, {441, 882, 0.5f},   {882, 882, 1.0f},   {5000, 882, 1.0f},
        {0, 0, 1.0f},   {1, 4, 0.1464466f}, {3, 4, 0.8535534f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CrossFadeGain(c.frame, c.length), c.gain, 1e-6f) << c.frame << " of " << c.length;

    // Rising, symmetric about the middle, in steps no larger than the slope of the cosine allows.
    float previous = 0.0f;
    for (std::size_t i = 0; i <= kCrossFadeFrames; ++i) {
        const float gain = CrossFadeGain(i, kCrossFadeFrames);
        EXPECT_GE(gain, previous);
        EXPECT_LE(gain - previous, std::numbers::pi / 2.0 / kCrossFadeFrames + 1e-6);
        EXPECT_NEAR(gain + CrossFadeGain(kCrossFadeFrames - i, kCrossFadeFrames), 1.0f, 1e-6f);
        previous = gain;
    }
    EXPECT_EQ(kCrossFadeFrames, 882u); // 20 ms
}

// Across a fade between two unrelated signals, in blocks, into either buffer: the output starts on
// the one, ends on the other, and never jumps more than the two signals themselves do.
TEST(MixCrossFade, BlendsTheTwoMixesWithoutAStep)
{
    const std::size_t frames = 2000;
    const std::vector<float> from = Interleaved(Noise(frames, 17), Noise(frames, 18));
    std::vector<float> to(2 * frames);
    for (std::size_t i = 0; i < to.size(); ++i)
        to[i] = 0.4f * std::sin(0.01f * static_cast<float>(i));

    for (const bool intoTo : {false, true}) {
        SCOPED_TRACE(intoTo ? "into the mix faded in" : "into the mix faded out");
        std::vector<float> a = from;
        std::vector<float> b = to;
        for (std::size_t done = 0; done < frames; done += kPeriodFrames) {
            const std::size_t count = std::min<std::size_t>(kPeriodFrames, frames - done);
            float* out = (intoTo ? b : a).data() + 2 * done;
            CrossFadeFrames(a.data() + 2 * done, b.data() + 2 * done, out, count, done, kCrossFadeFrames);
        }
        const std::vector<float>& out = intoTo ? b : a;
        EXPECT_EQ(out[0], from[0]);
        EXPECT_EQ(out[1], from[1]);
        for (std::size_t i = 2 * kCrossFadeFrames; i < out.size(); ++i)
            ASSERT_EQ(out[i], to[i]) << "sample " << i;
        for (std::size_t i = 2; i < out.size(); ++i) {
            const float step = std::fabs(out[i] - out[i - 2]);
            const float allowed =
                std::max(std::fabs(from[i] - from[i - 2]), std::fabs(to[i] - to[i - 2]))
                + std::fabs(from[i] - to[i]) * static_cast<float>(std::numbers::pi / 2.0 / kCrossFadeFrames);
            ASSERT_LE(step, allowed + 1e-6f) << "sample " << i;
        }
    }
}

} // namespace
