// The music's two decoders: which bytes are a module and which an audio file, an audio file played
// through the channel as a module is, the piece's title, and the check of an audio file the user
// names.

#include "audio/common/audiosettings.h"
#include "audio/decode/audiofiledecoder.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicfile.h"
#include "support/audiofiles.h"
#include "support/audiotesting.h"
#include "support/qtprinters.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::unique_ptr<MusicChannel> Channel(const QByteArray& bytes, QString* why = nullptr)
{
    return MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()), kMusicSampleRate, 1,
                              why);
}

// `frames` frames from the channel, taken in blocks of the given sizes in turn.
std::vector<float> Take(MusicChannel& channel, std::size_t frames, const std::vector<std::size_t>& blocks)
{
    std::vector<float> taken(2 * frames);
    for (std::size_t done = 0, turn = 0; done < frames; ++turn) {
        const std::size_t count = std::min(blocks[turn % blocks.size()], frames - done);
        channel.Decode(taken.data() + 2 * done, count);
        done += count;
    }
    return taken;
}

// `frames` frames of an audio file straight from its decoder, read a piece at a time as the
// channel reads it.
std::vector<float> DecodedAudioFile(const QByteArray& bytes, std::size_t frames, bool loop)
{
    auto decoder = AudioFileDecoder::Open(bytes, kMusicSampleRate, nullptr);
    if (!decoder)
        return {};
    decoder->SetLoop(loop);
    std::vector<float> out(2 * frames);
    for (std::size_t done = 0; done < frames; done += kDecodeFrames)
        decoder->Read(out.data() + 2 * done, std::min<std::size_t>(kDecodeFrames, frames - done));
    return out;
}

// A tone file written to `dir`, and its bytes.
QByteArray ToneFile(const QTemporaryDir& dir, const QString& name, int format, int rate, int channels,
                    double seconds, const char* title = nullptr)
{
    const QString path = dir.filePath(name);
    return WriteToneFile(path, format, rate, channels, seconds, title) ? ReadWholeFile(path) : QByteArray();
}

// The file's own 16-bit samples as the decoder gives them, over and over, for `frames` frames.
std::vector<float> OwnSamplesLooped(int channels, std::int64_t fileFrames, std::size_t frames)
{
    const std::vector<std::int16_t> samples = ToneSamples(kMusicSampleRate, channels, fileFrames);
    std::vector<float> out(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto frame = static_cast<std::size_t>(static_cast<std::int64_t>(i) % fileFrames);
        for (int c = 0; c < 2; ++c)
            out[2 * i + c] =
                static_cast<float>(samples[frame * channels + (channels == 1 ? 0 : c)]) / 32768.0f;
    }
    return out;
}

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kFlac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

// A module is decoded as a module and an audio file as an audio file, whatever their formats: each
// decodes to what its own decoder gives.
TEST(MusicDecoder, TellsModulesFromAudioFiles)
{
    struct Module {
        const char* what;
        QByteArray bytes;
    };
    const Module modules[] = {
        {"S3M", EmbeddedMusic()},
        {"MOD", ReadWholeFile(VORTELLE_FUZZ_SEEDS "/tiny.mod")},
        {"XM", ReadWholeFile(VORTELLE_FUZZ_SEEDS "/tiny.xm")},
    };
    for (const Module& module : modules) {
        SCOPED_TRACE(module.what);
        ASSERT_FALSE(module.bytes.isEmpty());
        auto channel = Channel(module.bytes);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(Take(*channel, 8192, {kDecodeFrames}), PlainDecode(8192, false, module.bytes));
    }

    QTemporaryDir dir;
    std::vector<AudioFileFormat> formats(std::begin(kAudioFileFormats), std::end(kAudioFileFormats));
    formats.push_back(
        {"AIFF", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true}); // and the others libsndfile reads
    for (const AudioFileFormat& format : formats) {
        SCOPED_TRACE(format.name);
        const bool opus = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
        const QByteArray bytes = ToneFile(dir, QStringLiteral("tone.") + format.suffix, format.format,
                                          opus ? 48000 : kMusicSampleRate, 2, 0.5);
        ASSERT_FALSE(bytes.isEmpty());
        auto channel = Channel(bytes);
        ASSERT_NE(channel, nullptr);
        const std::vector<float> expected = DecodedAudioFile(bytes, 8192, false);
        EXPECT_EQ(Take(*channel, 8192, {kDecodeFrames}), expected);
        EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0.3f) << "the tone was decoded";
    }
}

// An audio file plays through the channel as a module does: the same to the bit however it is
// taken, looping without a seam or ending with silence, and starting again when rewound. At the
// output rate the frames are the file's own samples; at another rate the channel gives what the
// converter gives, read a piece at a time.
TEST(MusicChannel, PlaysAnAudioFileAsItPlaysAModule)
{
    QTemporaryDir dir;
    constexpr std::int64_t kFileFrames = kMusicSampleRate / 4;
    struct File {
        const char* what;
        QByteArray bytes;
        std::vector<float> looped; // a second of it, looping
    };
    const QByteArray flac = ToneFile(dir, "exact.flac", kFlac16, kMusicSampleRate, 2, 0.25);
    const QByteArray mono = ToneFile(dir, "mono.wav", kWav16, kMusicSampleRate, 1, 0.25);
    const QByteArray converted = ToneFile(dir, "converted.wav", kWav16, 32000, 1, 0.25);
    const File files[] = {
        {"stereo FLAC at the output rate", flac, OwnSamplesLooped(2, kFileFrames, kMusicSampleRate)},
        {"mono WAV at the output rate", mono, OwnSamplesLooped(1, kFileFrames, kMusicSampleRate)},
        {"mono WAV at 32000 Hz", converted, DecodedAudioFile(converted, kMusicSampleRate, true)},
    };
    const std::vector<std::vector<std::size_t>> takings = {{1},
                                                           {kDecodeFrames},
                                                           {kDecodeFrames - 1},
                                                           {kDecodeFrames + 1},
                                                           {5000},
                                                           {1, 700, 3, 256, 128, 1023, 90, 2}};
    for (const File& file : files) {
        SCOPED_TRACE(file.what);
        for (const std::vector<std::size_t>& blocks : takings) {
            SCOPED_TRACE(testing::PrintToString(blocks));
            auto channel = Channel(file.bytes);
            ASSERT_NE(channel, nullptr);
            channel->SetLoop(true);
            EXPECT_TRUE(Take(*channel, kMusicSampleRate, blocks) == file.looped) << "other music";
            EXPECT_FALSE(channel->Ended());
        }

        auto channel = Channel(file.bytes);
        ASSERT_NE(channel, nullptr);
        EXPECT_DOUBLE_EQ(channel->DurationSeconds(), 0.25);
        std::vector<float> once(2 * kMusicSampleRate, 0.5f);
        const std::size_t played = channel->Decode(once.data(), kMusicSampleRate);
        EXPECT_NEAR(static_cast<double>(played), kFileFrames, 0.01 * kFileFrames);
        EXPECT_TRUE(channel->Ended());
        EXPECT_TRUE(once == DecodedAudioFile(file.bytes, kMusicSampleRate, false))
            << "other music once through";
        EXPECT_TRUE(std::all_of(once.begin() + 2 * static_cast<std::ptrdiff_t>(played), once.end(),
                                [](float s) { return s == 0.0f; }));
        channel->Rewind();
        EXPECT_FALSE(channel->Ended());
        const std::vector<float> again = Take(*channel, 4096, {kDecodeFrames});
        EXPECT_TRUE(std::equal(again.begin(), again.end(), file.looped.begin())) << "not from the beginning";
    }
}

// A FLAC file cut in the middle of its frames plays the sound it holds, then ends, or starts again
// when it loops.
TEST(MusicChannel, AFlacFileCutShortPlaysWhatItHolds)
{
    QTemporaryDir dir;
    const QByteArray whole = ToneFile(dir, "whole.flac", kFlac16, kMusicSampleRate, 2, 1.0);
    const QByteArray cut = whole.left(whole.size() / 2);
    auto channel = Channel(cut);
    ASSERT_NE(channel, nullptr);
    std::vector<float> out(2 * kMusicSampleRate);
    const std::size_t played = channel->Decode(out.data(), kMusicSampleRate);
    EXPECT_GT(played, kMusicSampleRate / 4u);
    EXPECT_LT(played, kMusicSampleRate * 3u / 4u);
    EXPECT_TRUE(channel->Ended());
    const std::vector<float> own = OwnSamplesLooped(2, kMusicSampleRate, played);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), out.begin())) << "other sound than the file's";

    channel->SetLoop(true);
    channel->Rewind();
    std::vector<float> looped(2 * 3 * kMusicSampleRate);
    EXPECT_EQ(channel->Decode(looped.data(), 3 * kMusicSampleRate), 3u * kMusicSampleRate);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), looped.begin() + 2 * static_cast<std::ptrdiff_t>(played)))
        << "the second pass is not the first";
}

// An S3M module with its title, the first 28 bytes, left blank.
QByteArray WithoutTitle(QByteArray s3m)
{
    std::fill(s3m.begin(), s3m.begin() + 28, ' ');
    return s3m;
}

TEST(MusicTitle, IsTheTitleThatTheFileCarries)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* title;
    };
    const Case cases[] = {
        {"the built-in module", EmbeddedMusic(), "Vortelle"},
        {"a module without a title", WithoutTitle(EmbeddedMusic()), ""},
        {"a MOD file", ReadWholeFile(VORTELLE_FUZZ_SEEDS "/tiny.mod"), "tiny mod"},
        {"a FLAC file", ToneFile(dir, "t.flac", kFlac16, kMusicSampleRate, 2, 0.1, "  Night Train "),
         "Night Train"},
        {"an Ogg Vorbis file",
         ToneFile(dir, "t.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, 0.1, "Über Land"), "Über Land"},
        {"a WAV file without a title", ToneFile(dir, "t.wav", kWav16, kMusicSampleRate, 2, 0.1), ""},
        {"text", QByteArray("no music here"), ""},
        {"nothing", QByteArray(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MusicTitle(c.bytes), QString::fromUtf8(c.title));
    }
}

// The open dialog's list of extensions holds what the program plays, from the libraries' own
// lists, each once, in order; and nothing that it cannot read by its contents.
TEST(PlayableExtensions, HoldWhatThePlayerPlaysSortedEachOnce)
{
    const QStringList extensions = PlayableExtensions();
    QStringList played = {"mod", "xm", "s3m", "it", "mptm", "669", "mtm", "stm"};
    for (const AudioFileFormat& format : kAudioFileFormats)
        played << format.suffix;
    played << "oga"
           << "aiff"
           << "w64";
    for (const QString& extension : played)
        EXPECT_TRUE(extensions.contains(extension)) << extension.toStdString();
    EXPECT_FALSE(extensions.contains("raw")) << "a raw file does not say how its samples lie";
    EXPECT_FALSE(extensions.contains("txt"));
    for (qsizetype i = 1; i < extensions.size(); ++i)
        EXPECT_LT(extensions[i - 1], extensions[i]) << "at " << i;
    for (const QString& extension : extensions) {
        EXPECT_FALSE(extension.isEmpty());
        EXPECT_EQ(extension, extension.toLower());
        EXPECT_FALSE(extension.contains('.')) << extension.toStdString();
    }
}

// Every format, mono or stereo, at the output rate or another, passes the check that a file the
// user names must pass.
TEST(MusicFile, AnAudioFileThatPlaysIsAccepted)
{
    QTemporaryDir dir;
    for (const AudioFileFormat& format : kAudioFileFormats) {
        const bool opus = (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS;
        for (int channels : {1, 2}) {
            const int rate = opus ? 48000 : (channels == 1 ? 22050 : kMusicSampleRate);
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(rate) + " "
                         + std::to_string(channels));
            const QString path = dir.filePath(QStringLiteral("tone%1.").arg(channels) + format.suffix);
            ASSERT_TRUE(WriteToneFile(path, format.format, rate, channels, 0.2));
            EXPECT_NO_THROW(ReadPlayableMusicFile(path));
        }
    }
}

} // namespace

namespace {

// Writes `frames` frames of mono 16-bit WAV at `rate`: silence up to `soundFrom`, the tone after.
bool WriteQuietStartFile(const QString& path, int rate, std::int64_t frames, std::int64_t soundFrom)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = kWav16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<std::int16_t> samples = ToneSamples(rate, 1, frames);
    std::fill(samples.begin(), samples.begin() + soundFrom, std::int16_t{0});
    const sf_count_t written = sf_writef_short(file, samples.data(), frames);
    sf_close(file);
    return written == frames;
}

// All the frames that music that does not loop gives, to its end.
std::size_t FramesToTheEnd(MusicDecoder& music)
{
    std::vector<float> block(2 * 4096);
    std::size_t frames = 0;
    for (std::size_t got = 4096; got == 4096 && frames < 3600u * kMusicSampleRate;) {
        got = music.Read(block.data(), 4096);
        frames += got;
    }
    return frames;
}

} // namespace

// A module is read whole, for its decoder; an audio file is left open and read as it plays,
// whatever its length: an hour of WAV (a hole in the disk but for its first second) is no larger
// than a module may be, and plays.
TEST(MusicFile, AnAudioFileIsReadAsItPlaysAModuleWhole)
{
    QTemporaryDir dir;
    const QString module = dir.filePath("music.s3m");
    QFile out(module);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(EmbeddedMusic()), EmbeddedMusic().size());
    out.close();
    const MusicSource read = ReadPlayableMusicFile(module);
    EXPECT_EQ(read.bytes, EmbeddedMusic());
    EXPECT_EQ(read.file, nullptr);

    const QString hour = dir.filePath("hour.wav");
    ASSERT_TRUE(WriteLongWavFile(hour, kMusicSampleRate, 3600.0));
    ASSERT_GT(QFileInfo(hour).size(), kMaxModuleFileBytes);
    const MusicSource file = ReadPlayableMusicFile(hour);
    EXPECT_TRUE(file.bytes.isEmpty());
    ASSERT_NE(file.file, nullptr);
    auto music = OpenMusicDecoder(file, kMusicSampleRate);
    ASSERT_NE(music, nullptr);
    EXPECT_DOUBLE_EQ(music->DurationSeconds(), 3600.0);
}

// Music that is quiet at its start is music: a file silent for its first 61 seconds of 90 is
// accepted; one silent throughout is not (MakeBadMusicFiles).
TEST(MusicFile, AQuietStartIsNoFault)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("quiet.wav");
    constexpr int kRate = 8000;
    ASSERT_TRUE(WriteQuietStartFile(path, kRate, 90 * kRate, 61 * kRate));
    EXPECT_NO_THROW(ReadPlayableMusicFile(path));
}

// libsndfile plays the first stream of a chained Ogg file: what is left out is said, and only for
// a chain.
TEST(MusicFile, SaysWhatOfAChainedOggFileIsLeftOut)
{
    QTemporaryDir dir;
    constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const QByteArray first = ToneFile(dir, "first.ogg", kVorbis, 44100, 2, 1.0);
    const QByteArray second = ToneFile(dir, "second.ogg", kVorbis, 22050, 1, 1.0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const QString chained = dir.filePath("chained.ogg");
    QFile out(chained);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(first + second);
    out.close();

    EXPECT_EQ(CheckPlayable(ReadMusicFile(chained), chained),
              "it is a chain of streams; only its first plays, the other is left out");
    EXPECT_EQ(CheckPlayable(ReadMusicFile(dir.filePath("first.ogg")), dir.filePath("first.ogg")), "");
}

// An MP3 file with 2,000 bytes of zeros in its middle plays on past them to its end, and the
// decoder's own notes stay off standard error: one line of ours says it, once for the file, however
// many decoders read it.
TEST(MusicFile, ADamagedMp3PlaysOnPastTheDamage)
{
    QTemporaryDir dir;
    QByteArray mp3 = ToneFile(dir, "whole.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 3.0);
    ASSERT_GT(mp3.size(), 10000);
    std::fill(mp3.begin() + mp3.size() / 2, mp3.begin() + mp3.size() / 2 + 2000, '\0');
    const QString path = dir.filePath("damaged.mp3");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(mp3);
    out.close();

    ::testing::internal::CaptureStderr();
    {
        auto whole = OpenMusicDecoder(ReadPlayableMusicFile(dir.filePath("whole.mp3")), kMusicSampleRate);
        ASSERT_NE(whole, nullptr);
        EXPECT_GT(FramesToTheEnd(*whole), 2.9 * kMusicSampleRate);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "an MP3 file without damage";

    ::testing::internal::CaptureStderr();
    std::size_t frames = 0;
    {
        const MusicSource music = ReadPlayableMusicFile(path);
        for (int pass = 0; pass < 2; ++pass) {
            auto decoder = OpenMusicDecoder(music, kMusicSampleRate);
            ASSERT_NE(decoder, nullptr);
            frames = FramesToTheEnd(*decoder);
        }
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    // All but what the zeros took the place of (at the file's rate of bytes), and a frame or two
    // on either side of them.
    const double damageSeconds = 2000.0 / (mp3.size() / 3.0);
    EXPECT_GT(frames, (3.0 - damageSeconds - 0.1) * kMusicSampleRate) << "the 3 s play on past the damage";
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("is damaged at 1."), std::string::npos) << said;
    EXPECT_NE(said.find("it plays on past the damage"), std::string::npos) << said;
}
