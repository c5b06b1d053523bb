// The window thread turns and moves the sprites while the audio thread mixes blocks from the same
// scene, with no lock between them. Built with ThreadSanitizer this must report nothing; in any
// build every mixed sample must stay a usable number.

#include "app/storedlayout.h"
#include "audio/common/audiosettings.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/outputstage.h"
#include "audio/mix/spatialdsp.h"
#include "scene/measure.h"
#include "scene/scene.h"
#include "scene/turnangle.h"
#include "support/musicblock.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

// The window thread's side: one mouse move event at a time, as the drag handlers act on it.
class MouseGestures {
public:
    explicit MouseGestures(Scene& scene)
        : scene_(scene)
    {
        Measure();
    }

    void Step()
    {
        const int dx = Pick(-30, 30);
        const int dy = Pick(-30, 30);
        switch (Pick(0, 4)) {
        case 0:
            Turn(scene_.SrcRot, dy);
            break;
        case 1:
            Turn(scene_.CamRot, dy);
            break;
        case 2:
            speakers_ = Inside(speakers_ + QPoint(dx, dy));
            break;
        case 3:
            listener_ = Inside(listener_ + QPoint(dx, dy));
            break;
        default:
            listener_ = speakers_;
            break; // the sprites on one spot: distance 0
        }
        Measure();
        steps_.fetch_add(1, std::memory_order_relaxed);
    }

    long Steps() const { return steps_.load(std::memory_order_relaxed); }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    static void Turn(std::atomic<float>& angle, int dy) { Store(angle, TurnedAngle(Load(angle), dy)); }

    static QPoint Inside(QPoint centre)
    {
        return {std::clamp(centre.x(), 0, kClientArea.width() - 1),
                std::clamp(centre.y(), 0, kClientArea.height() - 1)};
    }

    void Measure()
    {
        const Measurement m = MeasureScene(speakers_, listener_, Load(scene_.CamRot));
        Store(scene_.Distance, m.Distance);
        Store(scene_.RelAngle, m.RelAngle);
    }

    Scene& scene_;
    std::minstd_rand random_{20240601};
    QPoint speakers_{208, 150};
    QPoint listener_{208, 250};
    std::atomic<long> steps_{0};
};

// For full-scale input no combination of scene values more than doubles a sample: the loudest
// case, at the distance floor, has a gain of 1/2 * 64/33 * 2.
bool Plausible(float sample)
{
    return std::isfinite(sample) && std::fabs(sample) <= 2.0f;
}

TEST(SpatialDspThreads, MixesWhileTheWindowThreadChangesTheScene)
{
    constexpr std::size_t kBlockFrames = 256;
    constexpr int kMaxBlocks = 20000;
    constexpr auto kMaxTime = std::chrono::seconds(2);

    Scene scene;
    MouseGestures gestures(scene);
    std::jthread window([&gestures](std::stop_token stop) {
        while (!stop.stop_requested())
            gestures.Step();
    });
    while (gestures.Steps() == 0)
        std::this_thread::yield();

    const std::vector<StereoFrame> music = MusicBlock(kBlockFrames);
    std::vector<StereoFrame> block = music;
    const auto bytes = static_cast<std::uint32_t>(block.size() * sizeof(StereoFrame));
    const long stepsBefore = gestures.Steps();
    const auto deadline = std::chrono::steady_clock::now() + kMaxTime;

    int blocks = 0;
    long badSamples = 0;
    while (blocks < kMaxBlocks && std::chrono::steady_clock::now() < deadline) {
        std::copy(music.begin(), music.end(), block.begin());
        SpatialDSP(0, 0, block.data(), bytes, &scene);
        for (const StereoFrame& frame : block) {
            badSamples += Plausible(frame.left) ? 0 : 1;
            badSamples += Plausible(frame.right) ? 0 : 1;
        }
        ++blocks;
    }
    const long stepsWhileMixing = gestures.Steps() - stepsBefore;
    window.request_stop();

    EXPECT_EQ(badSamples, 0) << "in " << blocks << " blocks";
    EXPECT_GT(stepsWhileMixing, 0) << "the scene never changed while blocks were mixed";
    std::printf("mixed %d blocks while the scene took %ld steps\n", blocks, stepsWhileMixing);
}

// The same with the real playback: the layer's own audio thread mixes the decoded music through
// the window's mix switch while this thread changes the scene. The output stage, at half volume,
// checks every sample as the test above does: a sample within Plausible's bound stays within full
// scale there (halving is exact), and one beyond it, or not a number, is clipped and counted.
TEST(SpatialDspThreads, PlaysWhileTheWindowThreadChangesTheScene)
{
    Scene scene;
    MixSwitch mix(scene);
    OutputStage& stage = AudioOutputStage();
    stage.SetGain(0.5f);
    ASSERT_TRUE(AudioInit(kDefaultOutputDevice, kMusicSampleRate)) << "needs SDL's dummy driver";
    const QByteArray music = EmbeddedMusic();
    const AudioHandle channel = AudioLoadMusic(music.constData(), static_cast<std::size_t>(music.size()));
    ASSERT_TRUE(AudioSetLoop(channel, true));
    ASSERT_TRUE(AudioSetMix(channel, &mix));
    MouseGestures gestures(scene);
    ASSERT_TRUE(AudioPlay(channel, false));

    // The first block ramps the gain from where the stage had it: the check starts after it.
    while (AudioGetTiming().blocks < 2)
        gestures.Step();
    const std::uint64_t clippedBefore = stage.ClippedSamples();
    const std::uint64_t blocksBefore = AudioGetTiming().blocks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < deadline || AudioGetTiming().blocks < blocksBefore + 20)
        gestures.Step();
    AudioFree();
    stage.SetGain(1.0f);

    const std::uint64_t blocks = AudioGetTiming().blocks - blocksBefore;
    EXPECT_GE(blocks, 20u);
    EXPECT_EQ(stage.ClippedSamples(), clippedBefore);
    std::printf("played %llu blocks while the scene took %ld steps\n",
                static_cast<unsigned long long>(blocks), gestures.Steps());
}

} // namespace
