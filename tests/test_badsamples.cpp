// Samples that are not sound: not numbers, infinities, values far beyond full scale, and the
// denormals that are sound, however faint. They never reach a mix, the mixes recover at once, and
// what reaches a device is finite and within full scale.

#include "audio/common/audiosettings.h"
#include "audio/common/samplesanitiser.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/binauralmix.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/outputstage.h"
#include "export/wavexport.h"
#include "scene/scene.h"
#include "support/audiofiles.h"
#include "support/audiotesting.h"
#include "support/openalsuppression.h"
#include "support/samples.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SampleSanitiser, TheInputsRuleSilencesWhatIsNotSoundAndTheOutputsClipsToFullScale)
{
    struct Row {
        const char* what;
        float sample;
        float asInput;  // after SilenceBadSamples
        float asOutput; // after ClipToFullScale
    };
    const Row rows[] = {
        {"music", 0.25f, 0.25f, 0.25f},
        {"negative zero", -0.0f, -0.0f, -0.0f},
        {"full scale", -1.0f, -1.0f, -1.0f},
        {"past full scale, music all the same", 1.5f, 1.5f, 1.0f},
        {"at the bound", -kMaxDecodedMagnitude, -kMaxDecodedMagnitude, -1.0f},
        {"just past the bound", std::nextafter(kMaxDecodedMagnitude, kInfinity), 0.0f, 1.0f},
        {"huge", -1e30f, 0.0f, -1.0f},
        {"largest float", std::numeric_limits<float>::max(), 0.0f, 1.0f},
        {"denormal", kDenormal, kDenormal, kDenormal},
        {"infinity", kInfinity, 0.0f, 1.0f},
        {"negative infinity", -kInfinity, 0.0f, -1.0f},
        {"NaN", kNaN, 0.0f, 0.0f},
        {"negative NaN", -kNaN, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        float input = row.sample;
        EXPECT_EQ(SilenceBadSamples(&input, 1), SameBits(row.sample, row.asInput) ? 0u : 1u);
        EXPECT_TRUE(SameBits(input, row.asInput)) << input;
        float output = row.sample;
        EXPECT_EQ(ClipToFullScale(&output, 1), SameBits(row.sample, row.asOutput) ? 0u : 1u);
        EXPECT_TRUE(SameBits(output, row.asOutput)) << output;
        float finite = row.sample;
        SilenceNonFiniteSamples(&finite, 1);
        EXPECT_TRUE(std::isfinite(finite));
        EXPECT_TRUE(!std::isfinite(row.sample) || SameBits(finite, row.sample));
    }
}

// The input's guards run several samples at a time, with a loop after the vectors for what is left
// over: a bad sample is found wherever it lies in a run of any length, and nothing else changes.
TEST(SampleSanitiser, FindsABadSampleAtEveryPlaceOfARun)
{
    const std::size_t lengths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 512};
    for (const std::size_t length : lengths) {
        for (std::size_t at = 0; at < length; ++at) {
            SCOPED_TRACE(testing::Message() << "a run of " << length << ", bad at " << at);
            std::vector<float> music(length);
            for (std::size_t i = 0; i < length; ++i)
                music[i] = (i % 2 == 0 ? 0.5f : -1.5f) + 0.001f * static_cast<float>(i);
            std::vector<float> expected = music;
            expected[at] = 0.0f;

            std::vector<float> input = music;
            input[at] = at % 2 == 0 ? kNaN : -1e30f;
            EXPECT_EQ(SilenceBadSamples(input.data(), length), 1u);
            EXPECT_EQ(input, expected);

            std::vector<float> finite = music;
            finite[at] = at % 2 == 0 ? -kInfinity : kNaN;
            EXPECT_EQ(SilenceNonFiniteSamples(finite.data(), length), 1u);
            EXPECT_EQ(finite, expected);
        }
    }
    // All of a run bad: each counted.
    std::vector<float> bad(37, kNaN);
    EXPECT_EQ(SilenceBadSamples(bad.data(), bad.size()), bad.size());
    EXPECT_EQ(bad, std::vector<float>(37, 0.0f));
}

// A float file of a tone with bad samples in it, written with libsndfile, and the same file as the
// input's rule makes it: what the mixes must hear.
struct BadFile {
    const char* name;
    double bad;    // the bad value; written as a double into a 64-bit file
    int bits;      // 32 or 64
    int channels;  // 1 or 2
    int burst;     // bad samples in a row at each place
    bool replaced; // whether the input's rule silences it
};

void PrintTo(const BadFile& file, std::ostream* out)
{
    *out << file.name;
}

constexpr int kFileFrames = kMusicSampleRate / 2;
// Where the bad samples are: at the start, within, and at the very end.
constexpr int kBadAt[] = {0, kMusicSampleRate / 4, kFileFrames - 64};

// The file's samples, interleaved; with `clean`, the bad ones as the input's rule leaves them.
std::vector<double> FileSamples(const BadFile& file, bool clean)
{
    std::vector<double> samples(static_cast<std::size_t>(kFileFrames * file.channels));
    for (int i = 0; i < kFileFrames; ++i) {
        for (int c = 0; c < file.channels; ++c)
            samples[static_cast<std::size_t>(i * file.channels + c)] =
                0.8 * std::sin(2.0 * std::numbers::pi * (440.0 + 220.0 * c) * i / kMusicSampleRate);
    }
    for (const int at : kBadAt) {
        // In a stereo file, a burst is bad on the left channel and, for its second half, on both.
        const int start = std::min(at, kFileFrames - file.burst);
        for (int i = 0; i < file.burst; ++i) {
            const auto frame = static_cast<std::size_t>(start + i) * static_cast<std::size_t>(file.channels);
            const double value = clean && file.replaced ? 0.0 : file.bad;
            samples[frame] = value;
            if (file.channels == 2 && 2 * i >= file.burst)
                samples[frame + 1] = value;
        }
    }
    return samples;
}

// The bad samples that the output holds: a mono sample plays on both channels.
std::uint64_t ReplacedSamples(const BadFile& file)
{
    if (!file.replaced)
        return 0;
    const std::vector<double> bad = FileSamples(file, false);
    const std::vector<double> clean = FileSamples(file, true);
    std::uint64_t differing = 0;
    for (std::size_t i = 0; i < bad.size(); ++i)
        differing += std::memcmp(&bad[i], &clean[i], sizeof(double)) != 0;
    return differing * static_cast<std::uint64_t>(2 / file.channels);
}

bool WriteFile(const QString& path, const BadFile& file, bool clean)
{
    SF_INFO info{};
    info.samplerate = kMusicSampleRate;
    info.channels = file.channels;
    info.format = SF_FORMAT_WAV | (file.bits == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
    SNDFILE* out = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!out)
        return false;
    const std::vector<double> samples = FileSamples(file, clean);
    sf_count_t written = 0;
    if (file.bits == 64) {
        written = sf_writef_double(out, samples.data(), kFileFrames);
    } else {
        // Cast here, so that libsndfile's own conversion does not touch the values.
        std::vector<float> floats(samples.begin(), samples.end());
        written = sf_writef_float(out, floats.data(), kFileFrames);
    }
    sf_close(out);
    return written == kFileFrames;
}

class BadSampleFile : public ::testing::TestWithParam<BadFile> {
protected:
    std::vector<float> Render(const QString& module, bool binaural, std::uint64_t* badSamples = nullptr)
    {
        WavExportJob job;
        job.output = dir_.filePath(QStringLiteral("out.wav"));
        job.replace = true;
        job.module = module;
        job.speakers = QRect(183, 125, 50, 50);
        job.listener = QRect(286, 128, 45, 45);
        job.srcRot = 270.0f;
        job.camRot = 30.0f;
        job.binaural = binaural;
        const WavExportResult result = ExportWav(job);
        if (badSamples)
            *badSamples = result.badSamples;
        return SamplesFromBytes(ReadWholeFile(job.output), 58);
    }

    QTemporaryDir dir_;
};

// Through either mix, the file renders as the file with its bad samples silenced, to the bit: the
// exact mix passes valid music as it is, and the binaural mix carries nothing of a bad sample past
// it.
TEST_P(BadSampleFile, RendersThroughEitherMixAsItsCleanCopy)
{
    const BadFile& file = GetParam();
    const QString bad = dir_.filePath(QStringLiteral("bad.wav"));
    const QString clean = dir_.filePath(QStringLiteral("clean.wav"));
    ASSERT_TRUE(WriteFile(bad, file, false));
    ASSERT_TRUE(WriteFile(clean, file, true));
    for (const bool binaural : {false, true}) {
        SCOPED_TRACE(binaural ? "binaural" : "exact");
        std::uint64_t badSamples = 0;
        const std::vector<float> heard = Render(bad, binaural, &badSamples);
        EXPECT_EQ(badSamples, ReplacedSamples(file));
        ASSERT_EQ(heard.size(), 2u * kFileFrames);
        EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float s) { return std::isfinite(s); }));
        std::uint64_t cleanBad = 0;
        const std::vector<float> expected = Render(clean, binaural, &cleanBad);
        EXPECT_EQ(cleanBad, 0u);
        EXPECT_TRUE(heard == expected) << "the render differs from its clean copy's";
    }
}

const BadFile kBadFiles[] = {
    {"NaN_once_32bit_stereo", kNaN, 32, 2, 1, true},
    {"NaN_once_64bit_mono", kNaN, 64, 1, 1, true},
    {"NaN_burst_32bit_mono", kNaN, 32, 1, 300, true},
    {"infinity_once_32bit_mono", kInfinity, 32, 1, 1, true},
    {"negative_infinity_burst_64bit_stereo", -kInfinity, 64, 2, 300, true},
    {"huge_once_32bit_stereo", 1e30, 32, 2, 1, true},
    {"huge_64bit_past_floats_once_stereo", 1e300, 64, 2, 1, true},
    {"huge_64bit_past_floats_burst_mono", -1e300, 64, 1, 300, true},
    {"past_the_bound_burst_32bit_stereo", 65.0, 32, 2, 300, true},
    {"past_full_scale_burst_32bit_stereo", 1.5, 32, 2, 300, false},
    {"denormal_burst_32bit_stereo", kDenormal, 32, 2, 300, false},
};

INSTANTIATE_TEST_SUITE_P(Files, BadSampleFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

// A file whose every sample is bad would play silence only: it is refused as a file that makes no
// sound, and the message says why. One of denormals plays: they are sound, however faint.
TEST(BadSampleFiles, AFileOfNothingButBadSamplesIsRefused)
{
    struct Row {
        const char* what;
        float sample;
        bool refused;
    };
    const Row rows[] = {
        {"NaN", kNaN, true},
        {"infinities", -kInfinity, true},
        {"huge", 1e30f, true},
        {"denormals", kDenormal, false},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.wav"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(WriteFloatWavFile(path, std::vector<float>(2 * 4410, row.sample)));
        if (!row.refused) {
            EXPECT_NO_THROW(ReadPlayableMusicFile(path));
            continue;
        }
        try {
            ReadPlayableMusicFile(path);
            ADD_FAILURE() << "played";
        } catch (const MusicFileError& error) {
            EXPECT_NE(std::string(error.what()).find("not numbers"), std::string::npos) << error.what();
        }
    }
}

// The output stage on a block that holds what no mix should give: the clip leaves it finite and
// within full scale, and counts what it changed; muted or paused it writes exact zeros, whatever
// the block held; the meters read what leaves.
TEST(OutputStageGuard, WhatLeavesIsFiniteWithinFullScaleAndSilenceIsExact)
{
    const std::vector<float> block = {0.5f, -0.25f, kNaN, kInfinity, -3.0f, 1e30f, 1.0f, -kInfinity};
    const std::vector<float> clipped = {0.5f, -0.25f, 0.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    OutputStage stage;
    std::vector<float> frames = block;
    stage.Finish(frames.data(), 4, kMusicSampleRate);
    EXPECT_EQ(frames, clipped);
    EXPECT_EQ(stage.ClippedSamples(), 5u);
    const StereoLevel level = stage.Meter().Take();
    EXPECT_EQ(level.left.peak, 1.0f);
    EXPECT_EQ(level.right.peak, 1.0f);

    // From 0 dB down to mute, ramped over one block: finite on the way, zeros from then on.
    stage.SetGain(0.0f);
    frames = block;
    stage.Finish(frames.data(), 4, kMusicSampleRate);
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](float s) { return std::fabs(s) <= 1.0f; }));
    stage.Meter().Take();
    for (int i = 0; i < 3; ++i) {
        frames = block;
        stage.Finish(frames.data(), 4, kMusicSampleRate);
        EXPECT_EQ(frames, std::vector<float>(8, 0.0f)) << "muted";
    }
    EXPECT_EQ(stage.Meter().Take().left.peak, 0.0f);

    stage.SetGain(GainOfDb(12));
    stage.SetPaused(true);
    frames = block;
    stage.Finish(frames.data(), 4, kMusicSampleRate);
    EXPECT_EQ(frames, std::vector<float>(8, 0.0f)) << "paused";
}

// The binaural mix fed a sample that is not a number hears silence in its place, and nothing of it
// stays: what follows is what a mix fed silence there gives. Fed samples whose sum passes a
// float's range, it gives silence for them and starts afresh, as a new mix would.
TEST(BinauralMixGuard, RecoversAtOnceFromWhatItWasFed)
{
    Scene scene;
    Store(scene.CamRot, 30.0f);
    Store(scene.SrcRot, 270.0f);
    Store(scene.Distance, 2.0f);
    Store(scene.RelAngle, 60.0f);
    constexpr std::size_t kFrames = kPeriodFrames;
    std::vector<float> music(2 * 8 * kFrames);
    for (std::size_t i = 0; i < music.size(); ++i)
        music[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    const auto render = [&](BinauralMix& mix, std::vector<float> samples, std::size_t from) {
        for (std::size_t at = from; at < samples.size() / 2; at += kFrames)
            mix.Render(scene, samples.data() + 2 * at, kFrames);
        return samples;
    };

    std::vector<float> withNaN = music;
    withNaN[2 * kFrames + 7] = kNaN;
    withNaN[2 * kFrames + 8] = -kInfinity;
    std::vector<float> silenced = music;
    silenced[2 * kFrames + 7] = 0.0f;
    silenced[2 * kFrames + 8] = 0.0f;
    BinauralMix fedNaN;
    BinauralMix fedSilence;
    EXPECT_TRUE(render(fedNaN, withNaN, 0) == render(fedSilence, silenced, 0));

    // Two blocks as loud as a float goes: the HRTF's sums overflow.
    std::vector<float> loud = music;
    std::fill(loud.begin() + 2 * 2 * kFrames, loud.begin() + 2 * 4 * kFrames,
              std::numeric_limits<float>::max());
    BinauralMix fedLoud;
    const std::vector<float> heard = render(fedLoud, loud, 0);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float s) { return std::isfinite(s); }));
    EXPECT_TRUE(std::all_of(heard.begin() + 2 * 2 * kFrames, heard.begin() + 2 * 4 * kFrames, [](float s) {
        return s == 0.0f;
    })) << "the loud blocks are silence";
    BinauralMix fresh;
    const std::vector<float> afterwards = render(fresh, loud, 4 * kFrames);
    EXPECT_TRUE(
        std::equal(heard.begin() + 2 * 5 * kFrames, heard.end(), afterwards.begin() + 2 * 5 * kFrames))
        << "the blocks after the loud ones differ from a new mix's";
}

// The layer playing a loud file with bad samples in it, looped, through the binaural mix at
// +12 dB, as the window plays it: what reaches the device is finite and within full scale, the
// meters read it so, the bad samples are counted, and muted the device gets exact zeros. On SDL's
// disk driver, which records what the device gets, and on the silent device, which the meters
// alone show.
class BadSamplesOnADevice : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override
    {
        AudioFree();
        AudioOutputStage().SetGain(1.0f);
    }
};

TEST_P(BadSamplesOnADevice, WhatReachesTheDeviceIsFiniteWithinFullScaleAndMutedIsExactSilence)
{
    const bool disk = GetParam() != kSilentOutputDevice;
    std::optional<DiskOutput> output;
    if (disk)
        output.emplace();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.wav"));
    ASSERT_TRUE(WriteFile(path, {"NaN", kNaN, 32, 2, 40, true}, false));
    const QByteArray bytes = ReadWholeFile(path);

    Scene scene;
    Store(scene.CamRot, 30.0f);
    Store(scene.Distance, 1.0f);
    MixSwitch mix(scene);
    BinauralMix binaural;
    mix.SetBinauralMix(&binaural);
    mix.AskBinaural(true);
    // The layer is freed, and its audio thread ended, before the mixes go.
    struct FreeLayer {
        ~FreeLayer() { AudioFree(); }
    } freeLayer;
    OutputStage& stage = AudioOutputStage();
    stage.SetGain(GainOfDb(12));

    ASSERT_TRUE(AudioInit(GetParam(), kMusicSampleRate));
    const AudioHandle music = AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_NE(music, 0u);
    ASSERT_TRUE(AudioSetLoop(music, true));
    ASSERT_TRUE(AudioSetMix(music, &mix));
    const std::uint64_t clippedBefore = stage.ClippedSamples();
    stage.Meter().Take();
    ASSERT_TRUE(AudioPlay(music, false));
    std::this_thread::sleep_for(1200ms); // past two passes of the file
    const StereoLevel loud = stage.Meter().Take();
    EXPECT_GE(AudioBadSamples(), 2u * 3 * 40);
    EXPECT_GT(stage.ClippedSamples(), clippedBefore) << "+12 dB drives the tone past full scale";
    for (const ChannelLevel& level : {loud.left, loud.right}) {
        EXPECT_EQ(level.peak, 1.0f);
        EXPECT_TRUE(std::isfinite(level.rms) && level.rms > 0.1f && level.rms <= 1.0f) << level.rms;
    }

    std::size_t recordedBeforeMute = 0;
    if (disk) {
        const std::vector<float> heard = output->Samples();
        recordedBeforeMute = heard.size();
        EXPECT_GT(heard.size(), 2u * kMusicSampleRate / 2);
        EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](float s) { return std::fabs(s) <= 1.0f; }))
            << "not all finite and within full scale";
    }
    stage.SetGain(0.0f);
    std::this_thread::sleep_for(100ms); // past the block that ramps to silence
    stage.Meter().Take();
    std::this_thread::sleep_for(600ms);
    const StereoLevel muted = stage.Meter().Take();
    EXPECT_EQ(muted.left.peak, 0.0f);
    EXPECT_EQ(muted.right.peak, 0.0f);
    if (disk) {
        const std::vector<float> heard = output->Samples();
        // What the device had taken before the mute was heard, and the ramp, are left out.
        const std::size_t from = recordedBeforeMute + 2 * 4096;
        ASSERT_GT(heard.size(), from + 2 * kMusicSampleRate / 4);
        EXPECT_TRUE(std::all_of(heard.begin() + static_cast<std::ptrdiff_t>(from), heard.end(), [](float s) {
            return SameBits(s, 0.0f);
        })) << "muted, the device gets other than exact zeros";
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, BadSamplesOnADevice,
                         ::testing::Values(kSilentOutputDevice, kDefaultOutputDevice),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == kSilentOutputDevice ? "Silent" : "SdlDiskDriver";
                         });

} // namespace
