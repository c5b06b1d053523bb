// Ordinary audio files, decoded to stereo at the output rate: every format, mono and stereo, at
// the output rate and at others, looping, read from memory or from the file as it plays, and the
// files it refuses.

#include "audio/common/audiosettings.h"
#include "audio/decode/audiofiledecoder.h"
#include "audio/decode/musicdecoder.h"
#include "support/audiofiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORTELLE_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORTELLE_SANITIZED_HEAP 1
#endif

namespace {

std::shared_ptr<const OpenFile> OpenForReading(const QString& path)
{
    return std::make_shared<const OpenFile>(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC),
                                            path);
}

// Bytes of the heap in use; none under a sanitizer, whose allocator keeps its own count.
std::optional<std::size_t> HeapInUse()
{
#ifdef VORTELLE_SANITIZED_HEAP
    return std::nullopt;
#else
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
#endif
}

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

// Read from the file as it plays, a file decodes to what its bytes in memory decode to: in every
// format, through the converter or not, and across the loop at its end.
TEST(AudioFileDecoder, AFileReadAsItPlaysIsItsBytesDecoded)
{
    QTemporaryDir dir;
    for (const AudioFileFormat& format : kAudioFileFormats) {
        const bool opus = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
        for (int rate : opus ? std::vector<int>{48000} : std::vector<int>{kMusicSampleRate, 22050}) {
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(rate));
            const QString path = dir.filePath(QStringLiteral("tone%1.").arg(rate) + format.suffix);
            ASSERT_TRUE(WriteToneFile(path, format.format, rate, 2, 0.3));
            auto fromBytes = AudioFileDecoder::Open(ReadWholeFile(path), kMusicSampleRate, nullptr);
            QString why;
            auto fromFile = AudioFileDecoder::Open(OpenForReading(path), kMusicSampleRate, &why);
            ASSERT_NE(fromBytes, nullptr);
            ASSERT_NE(fromFile, nullptr) << why.toStdString();
            std::vector<float> expected(2 * kMusicSampleRate);
            std::vector<float> got(2 * kMusicSampleRate);
            for (auto* decoder : {fromBytes.get(), fromFile.get()}) {
                decoder->SetLoop(true);
                std::vector<float>& out = decoder == fromBytes.get() ? expected : got;
                for (std::size_t done = 0; done < out.size() / 2;) {
                    const std::size_t count = std::min<std::size_t>(997, out.size() / 2 - done);
                    ASSERT_EQ(decoder->Read(out.data() + 2 * done, count), count);
                    done += count;
                }
            }
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](float s) { return s != 0.0f; }));
            EXPECT_EQ(got, expected);
        }
    }
}

// A file read as it plays takes the same small memory whether it lasts a minute or an hour, and
// plays to its end: the long one is a hole in the disk but for its first second.
TEST(AudioFileDecoder, TheMemoryAFileTakesDoesNotGrowWithItsLength)
{
    if (!HeapInUse())
        GTEST_SKIP() << "the heap is counted by the sanitizer";
    QTemporaryDir dir;
    std::vector<std::size_t> growth;
    for (int seconds : {60, 3600}) {
        SCOPED_TRACE(seconds);
        const QString path = dir.filePath(QStringLiteral("long%1.wav").arg(seconds));
        ASSERT_TRUE(WriteLongWavFile(path, kMusicSampleRate, seconds));
        const std::size_t before = *HeapInUse();
        {
            auto decoder = AudioFileDecoder::Open(OpenForReading(path), kMusicSampleRate, nullptr);
            ASSERT_NE(decoder, nullptr);
            EXPECT_DOUBLE_EQ(decoder->DurationSeconds(), seconds);
            const std::vector<float> start = Decode(*decoder, kMusicSampleRate / 2);
            EXPECT_NEAR(Rms(start, 0, 0, kMusicSampleRate / 2), 0.354, 0.02);
            decoder->Seek(static_cast<std::int64_t>(seconds - 1) * kMusicSampleRate);
            EXPECT_EQ(
                decoder->Read(std::vector<float>(2 * 2 * kMusicSampleRate).data(), 2 * kMusicSampleRate),
                static_cast<std::size_t>(kMusicSampleRate));
            EXPECT_TRUE(decoder->Ended());
            growth.push_back(*HeapInUse() - before);
        }
    }
    EXPECT_LT(growth[1], 1024u * 1024u) << "the hour takes 635 MB on the disk";
    EXPECT_LT(std::labs(static_cast<long>(growth[1]) - static_cast<long>(growth[0])), 64 * 1024);
}

TEST(AudioFileDecoder, RefusesWhatItCannotPlay)
{
    QTemporaryDir dir;
    const QString six = dir.filePath("six.wav");
    ASSERT_TRUE(WriteToneFile(six, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 6, 0.1));
    const QString none = dir.filePath("none.wav");
    ASSERT_TRUE(WriteToneFile(none, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.0));
    QByteArray cut = ReadWholeFile(dir.filePath("six.wav")).left(30);
    const auto atRate = [&dir](int rate) {
        const QString path = dir.filePath(QStringLiteral("rate%1.wav").arg(rate));
        const double seconds = rate < 1000 ? 1.0 : 0.01; // a few frames at least, a few MB at most
        return WriteToneFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, seconds) ? ReadWholeFile(path)
                                                                                       : QByteArray();
    };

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
        {"a rate too low to convert", atRate(172),
         "its rate is 172 Hz; Vortelle plays sound at rates from 173 Hz to 11,289,600 Hz"},
        {"a rate too high to convert", atRate(11'289'601),
         "its rate is 11,289,601 Hz; Vortelle plays sound at rates from 173 Hz to 11,289,600 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_EQ(AudioFileDecoder::Open(c.bytes, kMusicSampleRate, &why), nullptr);
        EXPECT_EQ(why, QString::fromLatin1(c.why));
    }
    // The rates at the ends of the range play.
    for (int rate : {173, 11'289'600}) {
        SCOPED_TRACE(rate);
        auto decoder = AudioFileDecoder::Open(atRate(rate), kMusicSampleRate, nullptr);
        ASSERT_NE(decoder, nullptr);
        std::vector<float> out(2 * 4096);
        EXPECT_GT(decoder->Read(out.data(), 4096), 0u);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; }));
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
