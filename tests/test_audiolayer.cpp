// Our audio layer on its two devices, SDL's output (with SDL's dummy and disk drivers) and the
// silent one: the device, loading, looping, the guarantees the mix relies on, and the queue of
// decoded music that the pipeline takes its blocks from.

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/device/latencyladder.h"
#include "audio/engine/audiolayer.h"
#include "audio/engine/blockpipeline.h"
#include "audio/engine/musicqueue.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/outputstage.h"
#include "scene/scene.h"
#include "support/audiofiles.h"
#include "support/audiotesting.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Frees the layer whatever a test leaves behind.
class AudioLayerTest : public ::testing::Test {
protected:
    void TearDown() override { AudioFree(); }
};

// The same on each device: SDL's (on its dummy driver, which CTest chooses) and the silent one.
class AudioDeviceTest : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { AudioFree(); }
};

std::string DeviceName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == kSilentOutputDevice ? "Silent" : "Sdl";
}

TEST_F(AudioLayerTest, RefusesWhatItCannotServeAndShutsDownHarmlessly)
{
    AudioStop();
    AudioFree();
    EXPECT_EQ(LoadEmbeddedMusic(), 0u) << "no music without AudioInit";

    struct Refused {
        const char* why;
        int device;
        int sampleRate;
    };
    for (const Refused& refused : {Refused{"no device's number", 0, kMusicSampleRate},
                                   Refused{"no device's number either", -2, kMusicSampleRate},
                                   Refused{"a listed device that is not there", 2 + 1000, kMusicSampleRate},
                                   Refused{"no rate", kDefaultOutputDevice, 0},
                                   Refused{"a negative rate", kSilentOutputDevice, -kMusicSampleRate}}) {
        SCOPED_TRACE(refused.why);
        EXPECT_FALSE(AudioInit(refused.device, refused.sampleRate));
        EXPECT_FALSE(AudioOutputLost()) << "nothing initialised";
    }

    ASSERT_TRUE(AudioInit(kDefaultOutputDevice, kMusicSampleRate));
    EXPECT_FALSE(AudioInit(kDefaultOutputDevice, kMusicSampleRate));
    EXPECT_FALSE(AudioInit(kSilentOutputDevice, kMusicSampleRate));

    const char garbage[] = "this is not a tracker module";
    EXPECT_EQ(AudioLoadMusic(garbage, sizeof garbage), 0u);
    EXPECT_EQ(AudioLoadMusic(nullptr, 0), 0u);

    EXPECT_FALSE(AudioSetLoop(0, true));
    EXPECT_FALSE(AudioSetMix(0, nullptr));
    EXPECT_FALSE(AudioPlay(0, false));

    const AudioHandle music = LoadEmbeddedMusic();
    ASSERT_NE(music, 0u);
    EXPECT_FALSE(AudioSetLoop(music + 1000, true));
    EXPECT_FALSE(AudioSetMix(music + 1000, nullptr));

    // Loading music again replaces it: the earlier handle is refused from then on.
    const AudioHandle again = LoadEmbeddedMusic();
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, music);
    EXPECT_FALSE(AudioPlay(music, false));
    EXPECT_TRUE(AudioPlay(again, false));
    AudioFree();
    AudioFree();
    AudioStop();
}

// The blocks that the device has pulled from the layer's pipeline since AudioInit.
std::uint64_t Blocks()
{
    return AudioGetTiming().blocks;
}

// Without a sound system the layer sets up all the same and plays nothing; once a device is
// there, the next look opens it and the music starts from its beginning, through the mix.
TEST_F(AudioLayerTest, WithoutADeviceTheMusicWaitsForOne)
{
    Scene scene;
    Store(scene.Distance, 4.0f);
    Store(scene.RelAngle, 60.0f);
    MixSwitch mix(scene);
    {
        ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
        ASSERT_TRUE(AudioInit(kDefaultOutputDevice, kMusicSampleRate));
        EXPECT_TRUE(AudioOutputLost());
        EXPECT_EQ(AudioGetOutputInfo().periodFrames, 0);
        ASSERT_NE(PlayMixedMusic(mix), 0u);
        for (int look = 0; look < 3; ++look) {
            AudioService();
            EXPECT_TRUE(AudioOutputLost());
        }
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Blocks(), 0u) << "nothing plays without a device";
    }

    DiskOutput output;
    AudioService();
    EXPECT_FALSE(AudioOutputLost());
    EXPECT_GT(AudioGetOutputInfo().periodFrames, 0);
    constexpr std::size_t kFrames = 8192;
    ASSERT_TRUE(WaitFor([&] { return FromFirstSound(output.Samples()).size() >= 2 * kFrames; }));
    AudioFree();

    std::vector<float> heard = FromFirstSound(output.Samples());
    heard.resize(2 * kFrames);
    EXPECT_EQ(heard, MixedDecode(kFrames, scene)) << "the music did not start from its beginning";
}

TEST_P(AudioDeviceTest, GrantsAShortPeriod)
{
    ASSERT_TRUE(AudioInit(GetParam(), kMusicSampleRate));
    const AudioOutputInfo info = AudioGetOutputInfo();
    EXPECT_EQ(info.sampleRate, kMusicSampleRate);
    EXPECT_GT(info.periodFrames, 0);
    EXPECT_LE(info.periodFrames, kPeriodFrames);
    AudioFree();
    EXPECT_EQ(AudioGetOutputInfo().periodFrames, 0);
}

TEST_P(AudioDeviceTest, NoCallbackOnceStoppedOrFreed)
{
    ASSERT_TRUE(AudioInit(GetParam(), kMusicSampleRate));
    const AudioHandle music = LoadEmbeddedMusic();
    ASSERT_NE(music, 0u);
    ASSERT_TRUE(AudioPlay(music, false));
    ASSERT_TRUE(WaitFor([] { return Blocks() > 3; }));

    AudioStop();
    const std::uint64_t afterStop = Blocks();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(Blocks(), afterStop) << "a stopped output renders nothing";

    ASSERT_TRUE(AudioPlay(music, false));
    ASSERT_TRUE(WaitFor([&] { return Blocks() > afterStop + 3; }));
    AudioFree();
    const std::uint64_t afterFree = Blocks();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Blocks(), afterFree);
}

INSTANTIATE_TEST_SUITE_P(Devices, AudioDeviceTest,
                         ::testing::Values(kDefaultOutputDevice, kSilentOutputDevice), DeviceName);

// The silent device takes the music at the pace a sound card would, neither faster nor slower.
TEST_F(AudioLayerTest, TheSilentDevicePlaysInRealTime)
{
    ASSERT_TRUE(AudioInit(kSilentOutputDevice, kMusicSampleRate));
    const AudioHandle music = LoadEmbeddedMusic();
    ASSERT_NE(music, 0u);
    const auto period = static_cast<std::uint64_t>(AudioGetOutputInfo().periodFrames);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(AudioPlay(music, false));
    std::this_thread::sleep_for(1s);
    const std::uint64_t frames = Blocks() * period;
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    AudioFree();
    // One period may be in hand at either end, and a busy machine may run late.
    EXPECT_GT(static_cast<double>(frames), 0.8 * seconds * kMusicSampleRate);
    EXPECT_LT(static_cast<double>(frames), seconds * kMusicSampleRate + 2 * kPeriodFrames);
}

// The music's clock: the frames mixed since the music started, standing still while paused, back
// at 0 when it starts again from its beginning and when the layer is freed.
TEST_F(AudioLayerTest, TheMusicsClockCountsTheFramesMixed)
{
    ASSERT_TRUE(AudioInit(kSilentOutputDevice, kMusicSampleRate));
    const AudioHandle music = LoadEmbeddedMusic();
    ASSERT_NE(music, 0u);
    EXPECT_EQ(AudioMusicFrames(), 0u);
    ASSERT_TRUE(AudioPlay(music, false));
    ASSERT_TRUE(WaitFor([] { return AudioMusicFrames() >= 4096; }));
    EXPECT_EQ(AudioMusicFrames() % kPeriodFrames, 0u) << "whole blocks of music";

    AudioOutputStage().SetPaused(true);
    std::this_thread::sleep_for(20ms); // a block begun before the pause ends
    const std::uint64_t paused = AudioMusicFrames();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(AudioMusicFrames(), paused) << "the clock ran while paused";
    AudioOutputStage().SetPaused(false);
    ASSERT_TRUE(WaitFor([paused] { return AudioMusicFrames() > paused; }));

    ASSERT_TRUE(AudioPlay(music, true));
    EXPECT_LT(AudioMusicFrames(), paused) << "not from the beginning again";
    AudioFree();
    EXPECT_EQ(AudioMusicFrames(), 0u);
}

TEST_F(AudioLayerTest, TheFirstBlockHeardHasPassedTheMix)
{
    DiskOutput output;
    Scene scene; // listener turned half a turn away and to one side of the speakers
    Store(scene.CamRot, 180.0f);
    Store(scene.Distance, 3.0f);
    Store(scene.RelAngle, 90.0f);
    MixSwitch mix(scene);

    ASSERT_TRUE(AudioInit(kDefaultOutputDevice, kMusicSampleRate));
    ASSERT_NE(PlayMixedMusic(mix), 0u);
    constexpr std::size_t kFrames = 8192;
    // Counted from the first sound: the silence before it lasts as long as the start of the music
    // takes, which a loaded machine (or a sanitizer's build) stretches.
    ASSERT_TRUE(WaitFor([&] { return FromFirstSound(output.Samples()).size() >= 2 * kFrames; }));
    const int period = AudioGetOutputInfo().periodFrames;
    AudioFree();

    std::vector<float> expected = MixedDecode(kFrames, scene);
    // The device plays silence until the music starts; from there on it plays the mixed music.
    std::vector<float> heard = output.Samples();
    const std::size_t silentFrames = FirstSound(heard) / 2;
    EXPECT_EQ(silentFrames % static_cast<std::size_t>(period), 0u);
    heard.erase(heard.begin(), heard.begin() + 2 * static_cast<std::ptrdiff_t>(silentFrames));
    ASSERT_GE(heard.size(), expected.size() / 2);
    expected.resize(std::min(expected.size(), heard.size()));
    heard.resize(expected.size());
    EXPECT_EQ(heard, expected);
}

// Lets no file of this process grow past `bytes` for the life of the object: a write past the
// limit fails (SIGXFSZ, which would end the process, is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// A device that fails while the music plays is lost; the layer opens a new one when it looks, and
// the music goes on from where it was. SDL's disk driver gives up its device when a write fails.
TEST_F(AudioLayerTest, ALostDeviceIsOpenedAgainAndTheMusicGoesOn)
{
    DiskOutput output(QStringLiteral("before.raw"));
    const QString before = output.Path();
    Scene scene;
    Store(scene.Distance, 2.5f);
    Store(scene.RelAngle, 300.0f);
    MixSwitch mix(scene);
    ASSERT_TRUE(AudioInit(kDefaultOutputDevice, kMusicSampleRate));
    ASSERT_NE(PlayMixedMusic(mix), 0u);
    ASSERT_TRUE(WaitFor([&] { return output.Samples().size() >= 2 * 4096; }));
    const int period = AudioGetOutputInfo().periodFrames;
    {
        // The file is a whole number of periods long; the write that would pass the limit fails.
        const FileSizeLimit limit(static_cast<rlim_t>(QFileInfo(before).size() + 8 * 4 * period));
        ASSERT_TRUE(WaitFor([] { return AudioOutputLost(); }));
    }
    // A lost device waits for the next look, up to kOutputWatchInterval, before it is closed.
    std::this_thread::sleep_for(300ms);

    output.SwitchTo(QStringLiteral("after.raw"));
    AudioService();
    EXPECT_FALSE(AudioOutputLost());
    constexpr std::size_t kFrames = 4096;
    ASSERT_TRUE(WaitFor([&] { return output.Samples().size() >= 2 * kFrames; }));
    AudioFree();

    // The lost device heard the music from its beginning; the periods of its write that failed
    // (as many as its file's buffer held) are gone, and the new one goes on right after them:
    // while the lost device waited to be closed, some fifty periods, it took nothing more.
    const std::vector<float> first = FromFirstSound(ReadRawSamples(before));
    std::vector<float> second = FromFirstSound(output.Samples());
    second.resize(2 * kFrames);
    const std::vector<float> mixed =
        MixedDecode(first.size() / 2 + kFrames + 8 * static_cast<std::size_t>(period), scene);
    ASSERT_TRUE(std::equal(first.begin(), first.end(), mixed.begin()))
        << "the first device played other music";
    int resumedAfter = -1;
    for (int periods = 0; periods <= 8 && resumedAfter < 0; ++periods) {
        const auto from = mixed.begin() + static_cast<std::ptrdiff_t>(first.size()) + 2 * periods * period;
        if (std::equal(second.begin(), second.end(), from))
            resumedAfter = periods;
    }
    EXPECT_GE(resumedAfter, 1) << "the music did not go on from where it was";
}

// Blocks for which the decoding thread is late play silence for what is missing, and are counted;
// the music is not skipped but comes in the blocks after.
// The sound ran dry when a callback came later than what is kept ahead would last; the time a
// sink takes to wake after a start or a resume is not judged.
TEST(LateCallbackWatch, CountsOnlyCallbacksLaterThanWhatIsKeptAhead)
{
    using Clock = LateCallbackWatch::Clock;
    struct Row {
        const char* name;
        std::vector<int> callsMs; // when the callbacks come, after Arm
        std::uint64_t late;
        int longestLateMs;
    };
    const Row rows[] = {
        {"steady periods", {1000, 1003, 1006, 1009, 1012}, 0, 0},
        {"just within what is kept ahead", {1000, 1009, 1018}, 0, 0},
        {"one callback too late", {1000, 1003, 1013, 1016}, 1, 10},
        {"two too late, the longer second", {1000, 1010, 1013, 1030}, 2, 17},
        {"the first callback is not an interval", {1100}, 0, 0},
        {"a slow start while settling", {0, 3, 500, 503, 990}, 0, 0},
        {"late across the end of settling", {990, 1002}, 1, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LateCallbackWatch watch(9ms);
        const Clock::time_point start{10s};
        EXPECT_EQ(watch.Late(), 0u);
        watch.Arm(start);
        for (int ms : row.callsMs)
            watch.Called(start + std::chrono::milliseconds(ms));
        EXPECT_EQ(watch.Late(), row.late);
        EXPECT_EQ(watch.LongestLate(), std::chrono::milliseconds(row.longestLateMs));
    }

    // Not armed (a device that never resumed): nothing is judged.
    LateCallbackWatch idle(9ms);
    idle.Called(Clock::time_point{10s});
    idle.Called(Clock::time_point{20s});
    EXPECT_EQ(idle.Late(), 0u);
}

// One wait tells how many steps up would have kept ahead through it: each doubles what is kept.
TEST(LateCallbackWatch, OneWaitTellsHowFarToGrow)
{
    struct Row {
        int lateMs;
        int steps;
    };
    const Row rows[] = {{1, 1}, {10, 1}, {12, 1}, {13, 2}, {24, 2}, {25, 3}, {90, 4}, {5000, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.lateMs << " ms late, 6 ms kept ahead");
        EXPECT_EQ(StepsToKeepAhead(std::chrono::milliseconds(row.lateMs), 6ms), row.steps);
    }
}

TEST(MusicQueue, ALateDecoderPlaysSilenceAndLosesNoMusic)
{
    auto channel = EmbeddedChannel();
    ASSERT_NE(channel, nullptr);
    channel->SetLoop(true);
    MusicQueue queue;
    MixTiming timing;
    BlockPipeline pipeline(queue, timing);
    pipeline.Play(kMusicSampleRate);

    std::vector<float> heard;
    const auto play = [&](std::size_t frames) {
        std::vector<float> block(2 * frames, 0.5f);
        pipeline.RenderBlock(block.data(), frames);
        heard.insert(heard.end(), block.begin(), block.end());
    };

    play(128); // nothing queued yet
    EXPECT_EQ(timing.underruns.load(), 1u);
    EXPECT_EQ(timing.underrunFrames.load(), 128u);
    {
        MusicQueue::Hold hold(queue); // the decoding thread waits meanwhile
        hold.SetMusic(channel.get());
        hold.Fill(1000);
        ASSERT_EQ(queue.Ready(), 4u * kDecodeFrames) << "whole pieces are decoded";
        play(1000);
        play(100); // 24 frames left: 76 silent
        EXPECT_EQ(timing.underruns.load(), 2u);
        EXPECT_EQ(timing.underrunFrames.load(), 128u + 76u);
    }
    ASSERT_TRUE(WaitFor([&] { return queue.Ready() == MusicQueue::kAheadFrames; }))
        << "the thread fills the ring";
    play(MusicQueue::kAheadFrames);
    EXPECT_EQ(timing.underruns.load(), 2u);
    EXPECT_EQ(timing.blocks.load(), 4u);

    const auto at = [&](std::size_t frame) { return heard.begin() + 2 * static_cast<std::ptrdiff_t>(frame); };
    EXPECT_TRUE(std::all_of(at(0), at(128), [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::all_of(at(128 + 1024), at(128 + 1100), [](float s) { return s == 0.0f; }));
    std::vector<float> music(at(128), at(128 + 1024));
    music.insert(music.end(), at(128 + 1100), heard.end());
    EXPECT_EQ(music, PlainDecode(1024 + MusicQueue::kAheadFrames));
}

// A known signal through the layer on the silent output, with no mix: the meters read its peak
// and RMS, and the same less the volume.
TEST_F(AudioLayerTest, TheMetersReadAKnownToneAfterTheVolume)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(WriteToneFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kMusicSampleRate, 2, 1.0));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    ASSERT_TRUE(AudioInit(kSilentOutputDevice, kMusicSampleRate));
    const AudioHandle music = AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_NE(music, 0u);
    AudioSetLoop(music, true);
    OutputStage& stage = AudioOutputStage();
    for (const int db : {0, -6}) {
        SCOPED_TRACE(db);
        stage.SetGain(GainOfDb(db));
        AudioPlay(music, false);
        // Counted in blocks that the device has taken, not in time, which a busy machine stretches.
        const auto waitForMusic = [](std::chrono::milliseconds music) {
            const std::uint64_t until =
                AudioGetTiming().blocks + music.count() * kMusicSampleRate / 1000 / kPeriodFrames + 1;
            const auto giveUp = std::chrono::steady_clock::now() + 30s;
            while (AudioGetTiming().blocks < until && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(10ms);
        };
        waitForMusic(100ms); // past the block that ramps to the new volume
        stage.Meter().Reset();
        // Long enough for the running RMS, which averages over 0.3 s, to settle within 0.5 %.
        waitForMusic(1600ms);
        const StereoLevel level = stage.Meter().Take();
        const double peak = 0.5 * GainOfDb(db); // the tone is a sine of half the full scale
        for (const ChannelLevel& channel : {level.left, level.right}) {
            EXPECT_NEAR(channel.peak, peak, 0.001);
            EXPECT_NEAR(channel.rms, peak / std::sqrt(2.0), 0.005 * peak);
        }
    }
    stage.SetGain(1.0f);
}

} // namespace
