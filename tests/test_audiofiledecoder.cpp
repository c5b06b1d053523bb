// Ordinary audio files, decoded to stereo at the output rate: every format, mono and stereo, at
// the output rate and at others, looping, and the files it refuses.

#include "audio/audiofiledecoder.h"
#include "audio/audiosettings.h"
#include "support/audiofiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<float> Decode(AudioFileDecoder& decoder, std::size_t frames)
{
    std::vector<float> out(2 * frames, -9.0f);
    decoder.Read(out.data(), frames);
    return out;
}

// Sign changes of one channel over a stretch, which count a tone's frequency.
int Crossings(const std::vector<float>& samples, int channel, std::size_t from, std::size_t to)
{
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        const float a = samples[2 * (i - 1) + channel];
        const float b = samples[2 * i + channel];
        crossings += (a < 0.0f) != (b < 0.0f);
    }
    return crossings;
}

double Rms(const std::vector<float>& samples, int channel, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[2 * i + channel]) * samples[2 * i + channel];
    return std::sqrt(sum / static_cast<double>(to - from));
}

struct FormatCase {
    AudioFileFormat format;
    int rate;
    int channels;
};

std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info)
{
    std::string name = std::string(info.param.format.suffix) + "_" + std::to_string(info.param.rate) + "_"
                       + (info.param.channels == 1 ? "mono" : "stereo");
    return name;
}

class AudioFileDecoderFormats : public ::testing::TestWithParam<FormatCase> { };

// Whatever the format, rate and channels: one second of music at the output rate, the tones at
// their pitch and level, a mono file alike on both sides, and silence after its end.
TEST_P(AudioFileDecoderFormats, DecodesTheTonesAtTheOutputRate)
{
    const FormatCase c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.") + c.format.suffix);
    ASSERT_TRUE(WriteToneFile(path, c.format.format, c.rate, c.channels, 1.0)) << sf_strerror(nullptr);

    QString why;
    auto decoder = AudioFileDecoder::Open(ReadWholeFile(path), kMusicSampleRate, &why);
    ASSERT_NE(decoder, nullptr) << why.toStdString();
    EXPECT_EQ(decoder->SourceRate(), c.rate);
    EXPECT_EQ(decoder->SourceChannels(), c.channels);
    EXPECT_NEAR(decoder->DurationSeconds(), 1.0, 0.06); // lossy encoders pad a little

    const std::vector<float> out = Decode(*decoder, 2 * kMusicSampleRate);
    std::size_t last = out.size() / 2;
    while (last > 0 && out[2 * last - 1] == 0.0f && out[2 * last - 2] == 0.0f)
        --last;
    EXPECT_NEAR(static_cast<double>(last), kMusicSampleRate, 0.06 * kMusicSampleRate) << "frames of sound";
    EXPECT_TRUE(decoder->Ended());
    EXPECT_TRUE(std::all_of(out.begin() + 2 * static_cast<std::ptrdiff_t>(last), out.end(),
                            [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](float s) { return std::isnan(s); }));

    // The middle half second: each tone at its pitch (two crossings per period) and level (the
    // RMS of a sine of amplitude 0.5 is 0.354).
    const std::size_t from = kMusicSampleRate / 4;
    const std::size_t to = 3 * kMusicSampleRate / 4;
    const double rightHertz = c.channels == 1 ? 440.0 : 660.0;
    EXPECT_NEAR(Crossings(out, 0, from, to), 2 * 440 / 2, 4);
    EXPECT_NEAR(Crossings(out, 1, from, to), 2 * rightHertz / 2, 4);
    EXPECT_NEAR(Rms(out, 0, from, to), 0.354, 0.02);
    EXPECT_NEAR(Rms(out, 1, from, to), 0.354, 0.02);
    if (c.channels == 1) {
        for (std::size_t i = 0; i < last; ++i)
            ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "frame " << i;
    }
}

std::vector<FormatCase> AllFormats()
{
    std::vector<FormatCase> cases;
    for (const AudioFileFormat& format : kAudioFileFormats) {
        // Opus takes 48 kHz (and some lower rates), never 44.1 kHz.
        const bool opus = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
        const std::vector<int> rates =
            opus ? std::vector<int>{48000, 24000} : std::vector<int>{44100, 22050, 48000};
        for (int rate : rates) {
            for (int channels : {1, 2})
                cases.push_back({format, rate, channels});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFileDecoderFormats, ::testing::ValuesIn(AllFormats()), CaseName);

// At the output rate a lossless file is read as it is: its frames are its own samples, exactly.
TEST(AudioFileDecoder, ALosslessFileAtTheOutputRateIsItsOwnSamples)
{
    QTemporaryDir dir;
    for (const AudioFileFormat& format : kAudioFileFormats) {
        if (!format.lossless)
            continue;
        SCOPED_TRACE(format.name);
        const QString path = dir.filePath(QStringLiteral("exact.") + format.suffix);
        ASSERT_TRUE(WriteToneFile(path, format.format, kMusicSampleRate, 2, 0.5));
        auto decoder = AudioFileDecoder::Open(ReadWholeFile(path), kMusicSampleRate, nullptr);
        ASSERT_NE(decoder, nullptr);
        const std::vector<std::int16_t> samples = ToneSamples(kMusicSampleRate, 2, kMusicSampleRate / 2);
        const std::vector<float> out = Decode(*decoder, kMusicSampleRate / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(out[i], static_cast<float>(samples[i]) / 32768.0f) << "sample " << i;
    }
}

// A looping file starts again from its beginning without a gap: read in odd pieces at the output
// rate, the second pass equals the first; through the converter the sound goes on without a
// silent stretch at the seam.
TEST(AudioFileDecoder, LoopsWithoutAGap)
{
    QTemporaryDir dir;
    for (int rate : {kMusicSampleRate, 32000}) {
        SCOPED_TRACE(rate);
        const QString path = dir.filePath(QStringLiteral("loop%1.wav").arg(rate));
        ASSERT_TRUE(WriteToneFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, 0.25));
        auto decoder = AudioFileDecoder::Open(ReadWholeFile(path), kMusicSampleRate, nullptr);
        ASSERT_NE(decoder, nullptr);
        decoder->SetLoop(true);
        std::vector<float> out(2 * kMusicSampleRate);
        for (std::size_t done = 0; done < out.size() / 2;) {
            const std::size_t count = std::min<std::size_t>(997, out.size() / 2 - done);
            EXPECT_EQ(decoder->Read(out.data() + 2 * done, count), count);
            done += count;
        }
        EXPECT_FALSE(decoder->Ended());
        const std::size_t pass = kMusicSampleRate / 4;
        if (rate == kMusicSampleRate) {
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * pass, out.begin() + 2 * pass));
        }
        // No stretch of a millisecond's silence anywhere: the seams are not heard as gaps.
        int silentRun = 0;
        int longestSilentRun = 0;
        for (std::size_t i = 0; i < out.size() / 2; ++i) {
            silentRun = std::fabs(out[2 * i + 1]) < 1e-4f ? silentRun + 1 : 0;
            longestSilentRun = std::max(longestSilentRun, silentRun);
        }
        EXPECT_LT(longestSilentRun, kMusicSampleRate / 1000);

        // Without looping it ends, and starts again from the beginning when rewound.
        decoder->SetLoop(false);
        decoder->Rewind();
        std::vector<float> once(2 * kMusicSampleRate);
        EXPECT_NEAR(static_cast<double>(decoder->Read(once.data(), kMusicSampleRate)), pass, 0.01 * pass);
        EXPECT_TRUE(decoder->Ended());
    }
}

TEST(AudioFileDecoder, RefusesWhatItCannotPlay)
{
    QTemporaryDir dir;
    const QString six = dir.filePath("six.wav");
    ASSERT_TRUE(WriteToneFile(six, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 6, 0.1));
    const QString none = dir.filePath("none.wav");
    ASSERT_TRUE(WriteToneFile(none, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.0));
    QByteArray cut = ReadWholeFile(dir.filePath("six.wav")).left(30);

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* why;
    };
    const Case cases[] = {
        {"six channels", ReadWholeFile(six), "it has 6 channels; Vortelle plays mono and stereo sound"},
        {"no frames", ReadWholeFile(none), "it holds no sound"},
        {"not audio", QByteArray("this is text, not sound, and long enough to be looked at"),
         "it is not audio that Vortelle can read"},
        {"a header cut short", cut, "it is not audio that Vortelle can read"},
        {"empty", QByteArray(), "it is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_EQ(AudioFileDecoder::Open(c.bytes, kMusicSampleRate, &why), nullptr);
        EXPECT_EQ(why, QString::fromLatin1(c.why));
    }
}

TEST(AudioFileDecoder, TellsTheTitleThatTheFileCarries)
{
    QTemporaryDir dir;
    const QString titled = dir.filePath("titled.flac");
    ASSERT_TRUE(WriteToneFile(titled, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 0.1, "Night Train"));
    const QString plain = dir.filePath("plain.wav");
    ASSERT_TRUE(WriteToneFile(plain, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.1));
    EXPECT_EQ(AudioFileDecoder::Open(ReadWholeFile(titled), kMusicSampleRate, nullptr)->Title(),
              "Night Train");
    EXPECT_EQ(AudioFileDecoder::Open(ReadWholeFile(plain), kMusicSampleRate, nullptr)->Title(), "");
}

} // namespace
