// Rendering the mixed music to a WAV file.

#include "audio/decode/audiofiledecoder.h"
#include "audio/mix/binauralmix.h"
#include "audio/mix/mixgains.h"
#include "audio/mix/spatialdsp.h"
#include "export/wavexport.h"
#include "lessons/lessonfile.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"
#include "support/audiofiles.h"
#include "support/audiotesting.h"
#include "support/badmusicfiles.h"
#include "support/openalsuppression.h"
#include "support/qtprinters.h"
#include "support/samples.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

namespace {

constexpr int kWavHeaderBytes = 58; // RIFF, fmt with its extension size, fact, data

std::uint32_t U32(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

std::uint16_t U16(const QByteArray& bytes, int at)
{
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 2);
    return value;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<float> WavSamples(const QByteArray& wav)
{
    return SamplesFromBytes(wav, kWavHeaderBytes);
}

// The sprites as the window's stored layout places them.
constexpr QRect kSpeakers(183, 125, 50, 50);
constexpr QRect kListener(186, 228, 45, 45);

// A job for the stored layout, both angles 0.
WavExportJob Job(const QString& output, double seconds)
{
    WavExportJob job;
    job.output = output;
    job.seconds = seconds;
    job.speakers = kSpeakers;
    job.listener = kListener;
    return job;
}

TEST(WavExport, WritesAFloatStereoWavFile)
{
    QTemporaryDir dir;
    const WavExportJob job = Job(dir.filePath("out.wav"), 0.5);
    ExportWav(job);

    const QByteArray wav = ReadFile(job.output);
    const std::uint32_t frames = 22050;
    ASSERT_EQ(wav.size(), kWavHeaderBytes + 8 * frames);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(U32(wav, 4), static_cast<std::uint32_t>(wav.size() - 8));
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(U16(wav, 20), 3);      // IEEE float
    EXPECT_EQ(U16(wav, 22), 2);      // channels
    EXPECT_EQ(U32(wav, 24), 44100u); // rate
    EXPECT_EQ(U32(wav, 28), 44100u * 8);
    EXPECT_EQ(U16(wav, 32), 8);  // bytes per frame
    EXPECT_EQ(U16(wav, 34), 32); // bits per sample
    EXPECT_EQ(wav.mid(38, 4), "fact");
    EXPECT_EQ(U32(wav, 46), frames);
    EXPECT_EQ(wav.mid(50, 4), "data");
    EXPECT_EQ(U32(wav, 54), frames * 8);
}

// The rendering is the plain decode mixed with the scene that the sprites' places make.
TEST(WavExport, IsThePlainDecodeThroughTheMixingCallback)
{
    struct Case {
        const char* what;
        QPoint srcPos;
        QPoint camPos;
        float srcRot;
        float camRot;
        // The scene the window would hold for these places and angles.
        float distance;
        float relAngle;
    };
    const Case cases[] = {
        {"stored layout", {183, 125}, {186, 228}, 0.0f, 0.0f, 5.0f, 0.0f},
        {"listener right, turned", {183, 125}, {286, 128}, 270.0f, 30.0f, 5.0f, 60.0f},
        {"coincident", {183, 125}, {186, 128}, 0.0f, 90.0f, 0.0f, 270.0f},
        {"corner, angles wrapped", {0, 0}, {3, 103}, -90.0f, 725.5f, 5.0f, 354.5f},
    };
    const std::vector<float> plain = PlainDecode(8820);
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavExportJob job = Job(dir.filePath("out.wav"), 0.2);
        job.replace = true; // each case over the one before
        job.speakers.moveTopLeft(c.srcPos);
        job.listener.moveTopLeft(c.camPos);
        job.srcRot = c.srcRot;
        job.camRot = c.camRot;
        ExportWav(job);

        Scene scene;
        Store(scene.SrcRot, std::fmod(c.srcRot + 720.0f, 360.0f));
        Store(scene.CamRot, std::fmod(c.camRot + 720.0f, 360.0f));
        Store(scene.Distance, c.distance);
        Store(scene.RelAngle, c.relAngle);
        std::vector<float> expected = plain;
        SpatialDSP(0, 0, expected.data(), static_cast<std::uint32_t>(expected.size() * sizeof(float)),
                   &scene);
        EXPECT_EQ(WavSamples(ReadFile(job.output)), expected);
    }
}

// With `binaural`, the plain decode through the binaural mix, in periods as playback renders it, from
// the same scene as the exact mix.
TEST(WavExport, BinauralIsThePlainDecodeThroughTheBinauralMix)
{
    QTemporaryDir dir;
    WavExportJob job = Job(dir.filePath("out.wav"), 0.2);
    job.listener.moveTopLeft({286, 128});
    job.srcRot = 270.0f;
    job.camRot = 30.0f;
    job.binaural = true;
    job.mix.matchLoudness = false; // the binaural mix as it comes
    ExportWav(job);

    Scene scene; // as IsThePlainDecodeThroughTheMixingCallback has it for these places
    Store(scene.SrcRot, 270.0f);
    Store(scene.CamRot, 30.0f);
    Store(scene.Distance, 5.0f);
    Store(scene.RelAngle, 60.0f);
    std::vector<float> expected = PlainDecode(8820);
    BinauralMix mix;
    for (std::size_t done = 0; done < 8820; done += kPeriodFrames)
        mix.Render(scene, expected.data() + 2 * done, std::min<std::size_t>(kPeriodFrames, 8820 - done));
    EXPECT_EQ(WavSamples(ReadFile(job.output)), expected);
}

// A pan law with its distance model renders as the law's four gains on the plain decode, raw; the
// matching changes its level, not its sound.
TEST(WavExport, APanLawIsThePlainDecodeThroughItsGains)
{
    QTemporaryDir dir;
    WavExportJob job = Job(dir.filePath("out.wav"), 0.2);
    job.listener.moveTopLeft({286, 128});
    job.srcRot = 270.0f;
    job.camRot = 30.0f;
    job.mix = MixChoice{Law::Compromise, DistanceModel::Linear, false};
    ExportWav(job);

    const SceneValues scene{30.0f, 270.0f, 5.0f, 60.0f}; // as above
    const std::optional<MixGains> gains = LawGains(Law::Compromise, DistanceModel::Linear, scene);
    ASSERT_TRUE(gains);
    std::vector<float> expected = PlainDecode(8820);
    MixLawFrames(*gains, expected.data(), 8820);
    const std::vector<float> raw = WavSamples(ReadFile(job.output));
    EXPECT_EQ(raw, expected);

    job.mix.matchLoudness = true;
    job.replace = true;
    ExportWav(job);
    const std::vector<float> matched = WavSamples(ReadFile(job.output));
    ASSERT_EQ(matched.size(), raw.size());
    EXPECT_NE(matched, raw);
    // Left over right, frame by frame, as the raw law has it: one gain on both channels.
    for (std::size_t i = 4410; i < matched.size() / 2; i += 97) {
        if (std::fabs(raw[2 * i + 1]) > 1e-3f) {
            EXPECT_NEAR(matched[2 * i] / matched[2 * i + 1], raw[2 * i] / raw[2 * i + 1], 1e-3f) << i;
        }
    }
}

// A float file's music beyond full scale renders as the mix makes it: the file keeps what the
// output stage would clip for a device.
TEST(WavExport, WhatLiesBeyondFullScaleIsNotClipped)
{
    constexpr sf_count_t kFrames = 8820;
    std::vector<float> loud(2 * kFrames);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = 8.0f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    QTemporaryDir dir;
    WavExportJob job = Job(dir.filePath("out.wav"), 0.0);
    job.seconds.reset(); // once through
    job.module = dir.filePath("loud.wav");
    SF_INFO info{};
    info.samplerate = kMusicSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(job.module.toLocal8Bit().constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(sf_writef_float(file, loud.data(), kFrames), kFrames);
    sf_close(file);
    ExportWav(job);

    Scene scene; // the stored layout: the speakers 100 pixels straight ahead of the listener
    Store(scene.Distance, 5.0f);
    std::vector<float> expected = loud;
    SpatialDSP(0, 0, expected.data(), static_cast<std::uint32_t>(expected.size() * sizeof(float)), &scene);
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 1.0f) << "the mix is within full scale";
    EXPECT_EQ(WavSamples(ReadFile(job.output)), expected);
}

TEST(WavExport, AGivenModuleIsWhatIsRendered)
{
    const QByteArray mine = EmbeddedMusicAtAnotherSpeed();
    QTemporaryDir dir;
    WavExportJob job = Job(dir.filePath("out.wav"), 0.5);
    job.module = dir.filePath("mine.s3m");
    QFile module(job.module);
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(mine);
    module.close();
    ExportWav(job);

    Scene scene; // the stored layout: the speakers 100 pixels straight ahead of the listener
    Store(scene.Distance, 5.0f);
    const std::vector<float> rendered = WavSamples(ReadFile(job.output));
    EXPECT_EQ(rendered, MixedDecode(22050, scene, mine));
    EXPECT_NE(rendered, MixedDecode(22050, scene)) << "the built-in music was rendered";
}

// Without a length, the music once through: every frame that its decoder gives before it ends,
// which is the module's duration and the little that its last notes ring on.
TEST(WavExport, WithoutALengthTheMusicPlaysOnceThrough)
{
    QTemporaryDir dir;
    const QString other = dir.filePath("other.s3m");
    QFile module(other);
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(EmbeddedMusicAtAnotherSpeed());
    module.close();
    for (const QString& path : {QString(), other}) {
        SCOPED_TRACE(path.isEmpty() ? "the built-in music" : "another module");
        const QByteArray bytes = path.isEmpty() ? EmbeddedMusic() : EmbeddedMusicAtAnotherSpeed();
        WavExportJob job = Job(dir.filePath("once.wav"), 0.0);
        job.seconds.reset();
        job.module = path;
        job.replace = true;
        ExportWav(job);

        std::ostringstream log;
        openmpt::module decoder(bytes.constData(), static_cast<std::size_t>(bytes.size()), log);
        const double duration = decoder.get_duration_seconds();
        std::vector<float> block(2 * kPeriodFrames);
        std::uint32_t decoded = 0;
        while (const std::size_t got =
                   decoder.read_interleaved_stereo(kMusicSampleRate, kPeriodFrames, block.data()))
            decoded += static_cast<std::uint32_t>(got);

        const QByteArray wav = ReadFile(job.output);
        ASSERT_EQ(wav.size(), kWavHeaderBytes + 8 * qsizetype(decoded));
        EXPECT_EQ(U32(wav, 4), static_cast<std::uint32_t>(wav.size() - 8));
        EXPECT_EQ(U32(wav, 46), decoded);
        EXPECT_EQ(U32(wav, 54), decoded * 8);
        EXPECT_GE(decoded, std::llround(duration * kMusicSampleRate));
        EXPECT_LT(decoded, std::llround((duration + 0.5) * kMusicSampleRate));

        Scene scene; // the stored layout: the speakers 100 pixels straight ahead of the listener
        Store(scene.Distance, 5.0f);
        std::vector<float> expected = PlainDecode(decoded, false, bytes);
        SpatialDSP(0, 0, expected.data(), static_cast<std::uint32_t>(expected.size() * sizeof(float)),
                   &scene);
        EXPECT_EQ(WavSamples(wav), expected);
    }
}

// An audio file at another rate is rendered at the output rate: what its decoder gives, read a
// piece at a time, through the mix; once through, as long as the file lasts at the output rate, or
// looping for as long as asked.
TEST(WavExport, AnAudioFileAtAnotherRateIsConvertedAndMixed)
{
    struct Case {
        const char* what;
        const char* name;
        int format;
        int rate;
        int channels;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"stereo WAV at 48000 Hz, once through", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, {}},
        {"mono FLAC at 22050 Hz, once through", "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, {}},
        {"Ogg Vorbis at 32000 Hz, looping", "c.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 32000, 2, 0.7},
    };
    constexpr double kFileSeconds = 0.3;
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavExportJob job = Job(dir.filePath("out.wav"), 0.0);
        job.seconds = c.seconds;
        job.replace = true;
        job.module = dir.filePath(c.name);
        ASSERT_TRUE(WriteToneFile(job.module, c.format, c.rate, c.channels, kFileSeconds));
        ExportWav(job);

        auto decoder = AudioFileDecoder::Open(ReadFile(job.module), kMusicSampleRate, nullptr);
        ASSERT_NE(decoder, nullptr);
        decoder->SetLoop(c.seconds.has_value());
        const std::size_t frames = c.seconds
                                       ? static_cast<std::size_t>(std::llround(*c.seconds * kMusicSampleRate))
                                       : static_cast<std::size_t>(2 * kFileSeconds * kMusicSampleRate);
        std::vector<float> expected(2 * frames);
        std::size_t decoded = 0;
        for (std::size_t done = 0; done < frames; done += kDecodeFrames)
            decoded += decoder->Read(expected.data() + 2 * done,
                                     std::min<std::size_t>(kDecodeFrames, frames - done));
        if (!c.seconds) {
            EXPECT_NEAR(static_cast<double>(decoded), kFileSeconds * kMusicSampleRate,
                        0.06 * kFileSeconds * kMusicSampleRate);
            expected.resize(2 * decoded);
        }
        Scene scene; // the stored layout
        Store(scene.Distance, 5.0f);
        SpatialDSP(0, 0, expected.data(), static_cast<std::uint32_t>(expected.size() * sizeof(float)),
                   &scene);

        const QByteArray wav = ReadFile(job.output);
        EXPECT_EQ(U32(wav, 24), 44100u);
        EXPECT_EQ(U32(wav, 46), expected.size() / 2);
        EXPECT_TRUE(WavSamples(wav) == expected) << "other sound than the file's, converted and mixed";
    }
}

TEST(WavExport, TheSameOptionsGiveTheSameFileTwice)
{
    QTemporaryDir dir;
    WavExportJob job = Job(dir.filePath("first.wav"), 1.0);
    job.listener.moveTopLeft({40, 200});
    job.camRot = 123.5f;
    ExportWav(job);
    job.output = dir.filePath("second.wav");
    ExportWav(job);
    const QByteArray first = ReadFile(dir.filePath("first.wav"));
    EXPECT_GT(first.size(), 44100 * 8);
    EXPECT_EQ(first, ReadFile(dir.filePath("second.wav")));
}

// The four values that a job's places and angles give the scene.
SceneValues SceneOf(const WavExportJob& job)
{
    SceneValues values;
    values.camRot = NormalizeAngle(job.camRot);
    values.srcRot = NormalizeAngle(job.srcRot);
    const Measurement measured =
        MeasureScene(SpriteCentre(job.speakers), SpriteCentre(job.listener), values.camRot);
    values.distance = measured.Distance;
    values.relAngle = measured.RelAngle;
    return values;
}

// Frames [from, to) of interleaved stereo samples.
std::vector<float> Frames(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    return {samples.begin() + static_cast<std::ptrdiff_t>(2 * from),
            samples.begin() + static_cast<std::ptrdiff_t>(2 * to)};
}

// A lesson rendered: each change heard from its own frame on, in the middle of a block too; the
// sound's changes heard; a pause passed over; the same bytes every time; and after the last change
// the samples of a render of its scene. The gains table has a row where a change split a block.
TEST(WavExport, ALessonPlaysEachChangeFromItsFrame)
{
    QTemporaryDir dir;
    const WavExportJob first = Job(dir.filePath("first.wav"), 0.1);
    WavExportJob second = Job(dir.filePath("second.wav"), 0.1);
    second.listener.moveTopLeft({40, 200});
    second.camRot = 30.0f;
    WavExportJob last = Job(dir.filePath("last.wav"), 0.1);
    last.speakers.moveTopLeft({300, 40});
    last.srcRot = 250.5f;
    for (const WavExportJob* job :
         {&first, static_cast<const WavExportJob*>(&second), static_cast<const WavExportJob*>(&last)})
        ExportWav(*job);

    Lesson lesson;
    lesson.start.scene = SceneOf(first);
    lesson.start.law = Law::Exact;
    lesson.events = {
        {1000, SceneChange{SceneOf(second)}},
        {2000, VolumeChange{-6.0f}},
        {2300, MuteChange{true}},
        {2600, MuteChange{false}},
        {2700, VolumeChange{0.0f}},
        {2800, PauseChange{true}},
        {2800, PauseChange{false}},
        {3001, SceneChange{SceneOf(last)}},
    };
    const QString lessonFile = dir.filePath("lesson.json");
    SaveLesson(lesson, lessonFile);
    WavExportJob replay = Job(dir.filePath("replay.wav"), 0.1);
    replay.lesson = lessonFile;
    replay.gainsCsv = dir.filePath("gains.csv");
    ExportWav(replay);
    const QByteArray bytes = ReadFile(replay.output);
    replay.output = dir.filePath("again.wav");
    replay.replace = true;
    ExportWav(replay);
    EXPECT_EQ(bytes, ReadFile(replay.output)) << "the same lesson rendered differently";

    const std::vector<float> heard = WavSamples(bytes);
    const std::size_t frames = heard.size() / 2;
    ASSERT_EQ(frames, 4410u);
    const auto plain = [&](const WavExportJob& job, std::size_t from, std::size_t to) {
        return Frames(WavSamples(ReadFile(job.output)), from, to);
    };
    EXPECT_TRUE(Frames(heard, 0, 1000) == plain(first, 0, 1000)) << "the start";
    EXPECT_TRUE(Frames(heard, 1000, 2000) == plain(second, 1000, 2000)) << "the change at frame 1000";
    EXPECT_FALSE(Frames(heard, 2100, 2200) == plain(second, 2100, 2200)) << "-6 dB not heard";
    const std::vector<float> muted = Frames(heard, 2304, 2600);
    EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](float sample) { return sample == 0.0f; }));
    EXPECT_TRUE(Frames(heard, 2816, 3001) == plain(second, 2816, 3001))
        << "back at 0 dB, the pause passed over";
    EXPECT_TRUE(Frames(heard, 3001, frames) == plain(last, 3001, frames)) << "after the last change";

    const QByteArray table = ReadFile(replay.gainsCsv);
    EXPECT_TRUE(table.startsWith(kGainsCsvHeader));
    const SceneMixFigures figures = DescribeMix(SceneOf(second));
    char row[200];
    std::snprintf(row, sizeof row, "\n1000,exact,%.17g,", figures.gains.leftFromLeft);
    EXPECT_TRUE(table.contains(row)) << table.left(2000).toStdString();
    EXPECT_TRUE(table.contains("\n896,exact,"));  // the block that the change cut short
    EXPECT_TRUE(table.contains("\n1024,exact,")); // and the next on the plain blocks' grid
}

// A lesson's change of law and of distance model, heard from their frames, and each block's row
// giving the law heard with its own gains.
TEST(WavExport, ALessonsLawsAreHeardAndTabled)
{
    QTemporaryDir dir;
    WavExportJob exact = Job(dir.filePath("exact.wav"), 0.1);
    ExportWav(exact);
    const SceneValues scene = SceneOf(exact);

    Lesson lesson;
    lesson.start.scene = scene;
    lesson.start.law = Law::Exact;
    lesson.events = {{1000, LawChange{Law::Linear}}, {2000, DistanceModelChange{DistanceModel::Exponential}}};
    const QString lessonFile = dir.filePath("lesson.json");
    SaveLesson(lesson, lessonFile);
    WavExportJob replay = Job(dir.filePath("replay.wav"), 0.1);
    replay.lesson = lessonFile;
    replay.gainsCsv = dir.filePath("gains.csv");
    ExportWav(replay);

    const std::vector<float> heard = WavSamples(ReadFile(replay.output));
    const std::vector<float> plain = WavSamples(ReadFile(exact.output));
    EXPECT_TRUE(Frames(heard, 0, 1000) == Frames(plain, 0, 1000)) << "the exact mix before the change";
    EXPECT_FALSE(Frames(heard, 2000, 3000) == Frames(plain, 2000, 3000)) << "the linear law not heard";

    const QByteArray table = ReadFile(replay.gainsCsv);
    char row[200];
    std::snprintf(row, sizeof row, "\n896,exact,%.17g,", DescribeMix(scene).gains.leftFromLeft);
    EXPECT_TRUE(table.contains(row)) << table.left(2000).toStdString();
    for (const auto& [frame, model] :
         {std::pair{1000, DistanceModel::Inverse}, std::pair{2000, DistanceModel::Exponential}}) {
        const std::optional<MixGains> gains = LawGains(Law::Linear, model, scene);
        ASSERT_TRUE(gains);
        // Written as the table writes its numbers: the shortest decimals that read back the same.
        char* at = row + std::snprintf(row, sizeof row, "\n%d,linear-6db,", frame);
        at = std::to_chars(at, row + sizeof row, gains->leftFromLeft).ptr;
        *at++ = ',';
        at = std::to_chars(at, row + sizeof row, gains->leftFromRight).ptr;
        *at++ = ',';
        EXPECT_TRUE(table.contains(QByteArray(row, at - row))) << table.left(2000).toStdString();
    }
}

// A lesson that cannot be read renders nothing.
TEST(WavExport, ADamagedLessonWritesNothing)
{
    QTemporaryDir dir;
    QFile damaged(dir.filePath("cut.json"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(R"({"format": "vortelle-lesson", "version": 1, "events": [)");
    damaged.close();
    WavExportJob job = Job(dir.filePath("out.wav"), 0.1);
    job.lesson = damaged.fileName();
    job.gainsCsv = dir.filePath("gains.csv");
    EXPECT_THROW(ExportWav(job), LessonError);
    EXPECT_FALSE(QFile::exists(job.output));
    EXPECT_FALSE(QFile::exists(job.gainsCsv));
}

} // namespace
