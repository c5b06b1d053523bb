// The laws at matched loudness: 10 seconds rendered as `--render` renders them, through each law,
// of several scenes and two pieces of music (the built-in music, and an audio file whose channels
// are alike in the bass and apart in the highs), measured with libebur128 (EBU R128 integrated
// loudness): every law within 1 LU of the exact mix, and without the matching, further apart.
// And the K-weighting that the matching measures with, against libebur128's on the same sound.

#include "audio/mix/binauralmix.h"
#include "audio/mix/loudnessmatch.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/panlaws.h"
#include "export/wavexport.h"
#include "support/audiofiles.h"
#include "support/audiotesting.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ebur128.h>
#include <numbers>
#include <sndfile.h>
#include <vector>

namespace {

constexpr double kSeconds = 10.0;

// Integrated loudness of interleaved stereo frames at 44100 Hz, in LUFS.
double IntegratedLoudness(const float* frames, std::size_t count)
{
    ebur128_state* state = ebur128_init(2, 44100, EBUR128_MODE_I);
    ebur128_add_frames_float(state, frames, count);
    double loudness = NAN;
    EXPECT_EQ(ebur128_loudness_global(state, &loudness), EBUR128_SUCCESS);
    ebur128_destroy(&state);
    return loudness;
}

// Integrated loudness of a stereo float WAV file, in LUFS.
double IntegratedLoudness(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path.toStdString();
    if (!file)
        return NAN;
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    ebur128_state* state = ebur128_init(static_cast<unsigned>(info.channels),
                                        static_cast<unsigned long>(info.samplerate), EBUR128_MODE_I);
    ebur128_add_frames_float(state, samples.data(), static_cast<std::size_t>(info.frames));
    double loudness = NAN;
    EXPECT_EQ(ebur128_loudness_global(state, &loudness), EBUR128_SUCCESS);
    ebur128_destroy(&state);
    return loudness;
}

// Seven seconds, looped by the render: the same 110 Hz bass on both channels, a 2 kHz tone on the
// left and a 3.1 kHz one on the right, each swelling in turn, and noise that the channels share in
// part; the right channel 6 dB quieter.
std::vector<float> MadeMusic()
{
    const int rate = 44100;
    const auto frames = static_cast<std::size_t>(7 * rate);
    std::vector<float> samples(2 * frames);
    std::uint32_t seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) - 0.5;
    };
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double swell = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 0.3 * t);
        const double bass = 0.3 * std::sin(2.0 * std::numbers::pi * 110.0 * t);
        const double shared = 0.1 * noise();
        const double left =
            bass + 0.2 * swell * std::sin(2.0 * std::numbers::pi * 2000.0 * t) + shared + 0.05 * noise();
        const double right = bass + 0.2 * (1.0 - swell) * std::sin(2.0 * std::numbers::pi * 3100.0 * t)
                             + 0.5 * shared + 0.1 * noise();
        samples[2 * i] = static_cast<float>(left);
        samples[2 * i + 1] = static_cast<float>(0.5 * right);
    }
    return samples;
}

struct SceneCase {
    const char* name;
    QPoint speakers;
    QPoint listener;
    float srcRot;
    float camRot;
};

const SceneCase kScenes[] = {
    {"the stored layout", {183, 125}, {186, 228}, 0.0f, 0.0f},
    {"near, turned", {100, 100}, {110, 150}, 330.0f, 40.0f},
    {"on the right, behind", {40, 200}, {286, 128}, 75.0f, 240.0f},
    {"far, in opposite corners", {300, 30}, {20, 220}, 180.0f, 0.0f},
    {"close, on the left", {150, 120}, {170, 130}, 0.0f, 90.0f},
};

class LoudnessMatch : public ::testing::Test {
protected:
    double Render(const SceneCase& scene, const QString& module, const MixChoice& mix)
    {
        WavExportJob job;
        job.output = dir_.filePath(QStringLiteral("out.wav"));
        job.replace = true;
        job.seconds = kSeconds;
        job.module = module;
        job.speakers = QRect(scene.speakers, QSize(50, 50));
        job.listener = QRect(scene.listener, QSize(45, 45));
        job.srcRot = scene.srcRot;
        job.camRot = scene.camRot;
        job.mix = mix;
        ExportWav(job);
        return IntegratedLoudness(job.output);
    }

    QTemporaryDir dir_;
};

TEST_F(LoudnessMatch, EveryLawIsWithinOneLuOfTheExactMix)
{
    const QString made = dir_.filePath(QStringLiteral("made.wav"));
    ASSERT_TRUE(WriteFloatWavFile(made, MadeMusic()));
    struct Music {
        const char* name;
        QString module;
    };
    const Music pieces[] = {{"the built-in music", QString()}, {"an audio file", made}};

    double furthest = 0.0;    // of a matched law from the exact mix
    double rawFurthest = 0.0; // of a law heard raw
    int distanceModel = 0;
    for (const Music& music : pieces) {
        for (const SceneCase& scene : kScenes) {
            SCOPED_TRACE(testing::Message() << music.name << ", " << scene.name);
            const double exact = Render(scene, music.module, MixChoice{});
            ASSERT_TRUE(std::isfinite(exact));
            for (const Law law : kLaws) {
                if (law == Law::Exact)
                    continue;
                // Each pan law with each distance model in turn over the scenes.
                const DistanceModel model = kDistanceModels[distanceModel++ % std::size(kDistanceModels)];
                SCOPED_TRACE(testing::Message() << LawName(law) << ", " << DistanceModelName(model));
                const double matched = Render(scene, music.module, MixChoice{law, model, true});
                EXPECT_LE(std::fabs(matched - exact), 1.0) << "exact " << exact << " LUFS, law " << matched;
                furthest = std::max(furthest, std::fabs(matched - exact));
                const double raw = Render(scene, music.module, MixChoice{law, model, false});
                rawFurthest = std::max(rawFurthest, std::fabs(raw - exact));
            }
        }
    }
    std::printf("matched laws: at most %.2f LU from the exact mix; raw: %.2f LU\n", furthest, rawFurthest);
    // The matching is what brings them together: raw, some law is further than 1 LU away.
    EXPECT_GT(rawFurthest, 1.0);
}

// In the window the law changes while the music plays: the exact mix for a while, then the law,
// matched from its first block. The law's first 8 seconds are as loud as the exact mix's over the
// same stretch of the music, within 1 LU; and so are its first 2 seconds, to the nearest 1.5 LU, so
// that the matching of a law switched to does not start far off.
TEST(LoudnessMatchSwitched, ALawSwitchedToIsMatchedFromItsStart)
{
    constexpr std::size_t kRate = 44100;
    const std::size_t switchAt = 3 * kRate / kPeriodFrames * kPeriodFrames; // frames, at a block's start
    const std::size_t frames = (switchAt + 8 * kRate) / kPeriodFrames * kPeriodFrames + kPeriodFrames;
    const std::vector<float> music = PlainDecode(frames);
    Scene scene;
    Store(scene.CamRot, 30.0f);
    Store(scene.SrcRot, 270.0f);
    Store(scene.Distance, 5.0f);
    Store(scene.RelAngle, 60.0f);

    std::vector<float> exact = music;
    {
        MixSwitch mix(scene);
        for (std::size_t at = 0; at < frames; at += kPeriodFrames)
            mix.Mix(exact.data() + 2 * at, kPeriodFrames);
    }
    for (const Law law : {Law::Binaural, Law::ConstantPower, Law::Linear}) {
        SCOPED_TRACE(LawName(law));
        BinauralMix binaural;
        MixSwitch mix(scene, &binaural);
        mix.AskDistanceModel(DistanceModel::Exponential);
        std::vector<float> heard = music;
        for (std::size_t at = 0; at < frames; at += kPeriodFrames) {
            if (at == switchAt)
                mix.AskLaw(law);
            mix.Mix(heard.data() + 2 * at, kPeriodFrames);
        }
        for (const auto& [seconds, within] : {std::pair{8, 1.0}, std::pair{2, 1.5}}) {
            SCOPED_TRACE(testing::Message() << "the first " << seconds << " s");
            const std::size_t count = static_cast<std::size_t>(seconds) * kRate;
            const double exactLoudness = IntegratedLoudness(exact.data() + 2 * switchAt, count);
            const double lawLoudness = IntegratedLoudness(heard.data() + 2 * switchAt, count);
            std::printf("%s, the first %d s: %.2f LU from the exact mix\n", LawName(law), seconds,
                        lawLoudness - exactLoudness);
            EXPECT_LE(std::fabs(lawLoudness - exactLoudness), within);
        }
    }
}

// The K-weighting filter of the matching, at two rates: a tone of each frequency keeps the power
// that libebur128 measures for it, within 0.05 dB (libebur128 filters the same way).
TEST(KWeighting, GivesLibebur128sPowerForEachFrequency)
{
    for (const double rate : {44100.0, 48000.0}) {
        for (const double hertz : {30.0, 100.0, 1000.0, 2500.0, 8000.0}) {
            SCOPED_TRACE(testing::Message() << hertz << " Hz at " << rate << " Hz");
            const auto frames = static_cast<std::size_t>(rate * 4);
            std::vector<float> samples(2 * frames);
            for (std::size_t i = 0; i < frames; ++i) {
                samples[2 * i] =
                    static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * hertz * i / rate));
                samples[2 * i + 1] = 0.0f;
            }
            ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
            ebur128_add_frames_float(state, samples.data(), frames);
            double lufs = NAN;
            ebur128_loudness_global(state, &lufs);
            ebur128_destroy(&state);

            KWeighting weighting(rate);
            double power = 0.0;
            for (std::size_t i = 0; i < frames; ++i) {
                const double y = weighting.Process(samples[2 * i]);
                if (i >= frames / 2) // settled
                    power += y * y;
            }
            power /= static_cast<double>(frames - frames / 2);
            // BS.1770: loudness = -0.691 + 10 log10 of the summed channels' weighted power.
            EXPECT_NEAR(-0.691 + 10.0 * std::log10(power), lufs, 0.05);
        }
    }
}

} // namespace
