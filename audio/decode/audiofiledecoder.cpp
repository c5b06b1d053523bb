#include "audio/decode/audiofiledecoder.h"

#include "audio/decode/musicdecoder.h"
#include "files/filename.h"

#include <QLocale>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mpg123.h>
#include <samplerate.h>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

// Frames read from the file at a time, and the converter's input buffer.
constexpr std::size_t kChunkFrames = 1024;

// The converter's quality: libsamplerate's medium sinc converter, transparent for music and well
// within the time a block may take.
constexpr int kConverterType = SRC_SINC_MEDIUM_QUALITY;

// A rate as the messages write it, in English like them: 11,289,600.
QString Hertz(std::int64_t rate)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qlonglong>(rate));
}

} // namespace

// Where libsndfile reads from, through the callbacks below: the bytes in memory, or the open file
// at a place of this decoder's own. Then the converter.
struct AudioFileDecoder::Source {
    QByteArray bytes;
    std::shared_ptr<const OpenFile> file; // when set, the bytes are empty
    sf_count_t position = 0;
    SF_VIRTUAL_IO io{};
    SF_INFO info{};
    SNDFILE* sound = nullptr;

    // An MP3 file is read with libmpg123 itself rather than through libsndfile: told to be quiet
    // (its notes would reach the terminal), to look for the next frame past damage however far it
    // is, and a frame at a time, so that the damage is seen.
    mpg123_handle* mp3 = nullptr;
    QString mp3Title;
    const float* mp3Samples = nullptr; // of the frame decoded last, not yet taken
    std::size_t mp3SamplesLeft = 0;
    off_t mp3NextFrameAt = -1; // where the frame after the one decoded last begins, when intact

    SRC_STATE* converter = nullptr; // only where the file's rate is not the output rate
    double ratio = 1.0;             // output frames per file frame
    std::vector<float> mono;        // a chunk of a mono file, before it is doubled
    std::vector<float> pending;     // the converter's input, stereo
    std::size_t pendingStart = 0;
    std::size_t pendingEnd = 0;

    ~Source()
    {
        if (converter)
            src_delete(converter);
        if (sound)
            sf_close(sound);
        if (mp3) {
            mpg123_close(mp3);
            mpg123_delete(mp3);
        }
    }

    // Up to `frames` frames of the file's own channels into `out`; fewer at its end or where it
    // cannot be decoded on.
    sf_count_t ReadFrames(float* out, sf_count_t frames)
    {
        if (!mp3)
            return sf_readf_float(sound, out, frames);
        const auto channels = static_cast<std::size_t>(info.channels);
        const std::size_t wanted = static_cast<std::size_t>(frames) * channels;
        std::size_t done = 0;
        while (done < wanted && (mp3SamplesLeft > 0 || DecodeMp3Frame())) {
            const std::size_t taken = std::min(wanted - done, mp3SamplesLeft);
            std::copy_n(mp3Samples, taken, out + done);
            mp3Samples += taken;
            mp3SamplesLeft -= taken;
            done += taken;
        }
        return static_cast<sf_count_t>(done / channels);
    }

    bool SeekFrame(sf_count_t frame)
    {
        if (!mp3)
            return sf_seek(sound, frame, SEEK_SET) >= 0;
        mp3SamplesLeft = 0;
        mp3NextFrameAt = -1;
        return mpg123_seek(mp3, static_cast<off_t>(frame), SEEK_SET) >= 0;
    }

    // The next MP3 frame with sound; false at the end, or where the decoder cannot go on.
    bool DecodeMp3Frame()
    {
        for (int tries = 0; tries < 16; ++tries) { // a new format, or a frame without sound, is passed over
            off_t number = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int result = mpg123_decode_frame(mp3, &number, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT) {
                // The decoder takes any format (a format it is held to, it refuses loudly): one
                // that changes midway ends what can be played.
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                if (mpg123_getformat(mp3, &rate, &channels, &encoding) != MPG123_OK || rate != info.samplerate
                    || channels != info.channels || encoding != MPG123_ENC_FLOAT_32)
                    return false;
                continue;
            }
            if (result != MPG123_OK)
                return false;
            NoteMp3Gap();
            if (bytes == 0)
                continue;
            mp3Samples = reinterpret_cast<const float*>(audio);
            mp3SamplesLeft = bytes / sizeof(float);
            return true;
        }
        return false;
    }

    // A frame that does not begin where the one before it ended follows bytes that are no frame:
    // damage, which the decoder has found its way past. Said once for the file, however many
    // decoders read it.
    void NoteMp3Gap()
    {
        const off_t at = mpg123_framepos(mp3);
        mpg123_frameinfo frame{};
        const bool known = at >= 0 && mpg123_info(mp3, &frame) == MPG123_OK;
        if (known && mp3NextFrameAt >= 0 && at > mp3NextFrameAt && file && file->FirstTime()) {
            const double seconds = static_cast<double>(mpg123_tell(mp3)) / info.samplerate;
            const std::string line = MessageBytes(
                QStringLiteral(
                    "vortelle: the music file \"%1\" is damaged at %2 s; it plays on past the damage\n")
                    .arg(file->Name(), QString::number(seconds, 'f', 1)));
            std::fputs(line.c_str(), stderr);
        }
        mp3NextFrameAt = known ? at + frame.framesize : -1;
    }

    static ssize_t Mp3Read(void* user, void* buffer, std::size_t count)
    {
        return static_cast<ssize_t>(Read(buffer, static_cast<sf_count_t>(count), user));
    }

    static off_t Mp3Seek(void* user, off_t offset, int whence)
    {
        return static_cast<off_t>(Seek(offset, whence, user));
    }

    // Whether the file begins with an MP3 frame's sync bits, or with an ID3 tag (which an MP3 file
    // begins with, and now and then another).
    bool BeginsWithMp3Frame() const
    {
        unsigned char start[2] = {};
        return ReadAt(start, 2, 0) == 2 && start[0] == 0xFF && (start[1] & 0xE0) == 0xE0;
    }
    bool BeginsWithId3Tag() const
    {
        char start[3] = {};
        return ReadAt(start, 3, 0) == 3 && std::memcmp(start, "ID3", 3) == 0;
    }

    // Opens the file with libmpg123 and fills `info`; false, with nothing kept, when it cannot.
    bool OpenMp3()
    {
        static const int initialised = mpg123_init();
        if (initialised != MPG123_OK)
            return false;
        mp3 = mpg123_new(nullptr, nullptr);
        if (!mp3)
            return false;
        mpg123_param(mp3, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param(mp3, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET, 0.0);
        mpg123_param(mp3, MPG123_RESYNC_LIMIT, -1, 0.0);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        position = 0;
        bool opened = mpg123_replace_reader_handle(mp3, Mp3Read, Mp3Seek, nullptr) == MPG123_OK
                      && mpg123_open_handle(mp3, this) == MPG123_OK
                      && mpg123_getformat(mp3, &rate, &channels, &encoding) == MPG123_OK && rate > 0
                      && channels > 0 && encoding == MPG123_ENC_FLOAT_32;
        off_t length = opened ? mpg123_length(mp3) : -1;
        if (opened && length <= 0 && mpg123_scan(mp3) == MPG123_OK)
            length = mpg123_length(mp3);
        if (!opened || length <= 0) {
            mpg123_close(mp3);
            mpg123_delete(mp3);
            mp3 = nullptr;
            position = 0;
            return false;
        }
        info.samplerate = static_cast<int>(rate);
        info.channels = channels;
        info.frames = length;
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        mp3Title = Mp3Title();
        return true;
    }

    QString Mp3Title() const
    {
        mpg123_id3v1* v1 = nullptr;
        mpg123_id3v2* v2 = nullptr;
        if (mpg123_id3(mp3, &v1, &v2) != MPG123_OK)
            return {};
        if (v2 && v2->title && v2->title->fill > 0)
            return QString::fromUtf8(v2->title->p).trimmed();
        if (v1)
            return QString::fromLatin1(v1->title, qstrnlen(v1->title, sizeof v1->title)).trimmed();
        return {};
    }

    // The file's bytes are read ahead a piece at a time, so that the decoders' many small reads
    // cost a copy each rather than a call to the system.
    static constexpr sf_count_t kReadAhead = 64 * 1024;
    mutable std::vector<char> ahead;
    mutable sf_count_t aheadAt = 0;
    mutable sf_count_t aheadSize = 0;
    sf_count_t fileSize = 0; // measured when it opens

    sf_count_t Size() const { return file ? fileSize : bytes.size(); }

    // Reads up to `count` bytes at `offset`; fewer at the end, none on an error.
    sf_count_t ReadAt(void* buffer, sf_count_t count, sf_count_t offset) const
    {
        if (count <= 0 || offset < 0)
            return 0;
        if (!file) {
            const sf_count_t taken = std::clamp<sf_count_t>(bytes.size() - offset, 0, count);
            if (taken > 0)
                std::memcpy(buffer, bytes.constData() + offset, static_cast<std::size_t>(taken));
            return taken;
        }
        if (count >= kReadAhead)
            return ReadFile(buffer, count, offset);
        if (offset < aheadAt || offset + count > aheadAt + aheadSize) {
            ahead.resize(static_cast<std::size_t>(kReadAhead));
            aheadAt = offset;
            aheadSize = ReadFile(ahead.data(), kReadAhead, offset);
        }
        const sf_count_t taken = std::clamp<sf_count_t>(aheadAt + aheadSize - offset, 0, count);
        if (taken > 0)
            std::memcpy(buffer, ahead.data() + (offset - aheadAt), static_cast<std::size_t>(taken));
        return taken;
    }

    sf_count_t ReadFile(void* buffer, sf_count_t count, sf_count_t offset) const
    {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(file->Descriptor(), static_cast<char*>(buffer) + done,
                                        static_cast<std::size_t>(count - done), offset + done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

    static sf_count_t Length(void* user) { return static_cast<Source*>(user)->Size(); }

    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        auto* source = static_cast<Source*>(user);
        sf_count_t target = offset;
        if (whence == SEEK_CUR)
            target += source->position;
        else if (whence == SEEK_END)
            target += source->Size();
        if (target < 0 || target > source->Size())
            return -1;
        source->position = target;
        return target;
    }

    static sf_count_t Read(void* buffer, sf_count_t count, void* user)
    {
        auto* source = static_cast<Source*>(user);
        const sf_count_t got = source->ReadAt(buffer, count, source->position);
        source->position += got;
        return got;
    }

    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t Tell(void* user) { return static_cast<Source*>(user)->position; }

    // The Ogg streams that begin after the first has ended: libsndfile plays only the first of a
    // chain. The pages are walked by their headers alone, so this reads a few hundred bytes a page.
    int ChainedOggStreams() const
    {
        constexpr sf_count_t kHeaderBytes = 27; // up to the count of the segments
        unsigned char header[kHeaderBytes + 255];
        int chained = 0;
        bool inFirst = true; // still in the first stream's pages (or the first streams' headers)
        for (sf_count_t at = 0;;) {
            if (ReadAt(header, kHeaderBytes, at) != kHeaderBytes || std::memcmp(header, "OggS", 4) != 0)
                break;
            const int segments = header[26];
            if (ReadAt(header + kHeaderBytes, segments, at + kHeaderBytes) != segments)
                break;
            sf_count_t body = 0;
            for (int i = 0; i < segments; ++i)
                body += header[kHeaderBytes + i];
            const bool beginsStream = header[5] & 0x02;
            if (beginsStream && !inFirst) {
                ++chained;
                inFirst = true; // the streams multiplexed with it begin on the pages that follow
            } else if (!beginsStream) {
                inFirst = false;
            }
            at += kHeaderBytes + segments + body;
        }
        return chained;
    }
};

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::Open(const QByteArray& bytes, int outputRate,
                                                         QString* why, bool* audio)
{
    auto source = std::make_unique<Source>();
    source->bytes = bytes;
    return Open(std::move(source), outputRate, why, audio);
}

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::Open(std::shared_ptr<const OpenFile> file, int outputRate,
                                                         QString* why, bool* audio)
{
    auto source = std::make_unique<Source>();
    struct stat status = {};
    if (file && ::fstat(file->Descriptor(), &status) == 0)
        source->fileSize = status.st_size;
    source->file = std::move(file);
    return Open(std::move(source), outputRate, why, audio);
}

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::Open(std::unique_ptr<Source> source, int outputRate,
                                                         QString* why, bool* audio)
{
    if (audio)
        *audio = false;
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    if ((!source->file && source->bytes.isEmpty()) || outputRate <= 0 || source->Size() <= 0)
        return fail(QStringLiteral("it is empty"));

    source->io = {Source::Length, Source::Seek, Source::Read, Source::Write, Source::Tell};
    const bool mp3Frame = source->BeginsWithMp3Frame();
    if (!((mp3Frame || source->BeginsWithId3Tag()) && source->OpenMp3())) {
        // What begins with a frame and libmpg123 cannot read is no MP3 file; libsndfile would only
        // hand it to libmpg123 again, which says so on standard error.
        if (!mp3Frame)
            source->sound = sf_open_virtual(&source->io, SFM_READ, &source->info, source.get());
        if (!source->sound)
            return fail(QStringLiteral("it is not audio that Vortelle can read"));
    }
    if (audio)
        *audio = true;

    const SF_INFO& info = source->info;
    if (info.channels > 2)
        return fail(
            QStringLiteral("it has %1 channels; Vortelle plays mono and stereo sound").arg(info.channels));
    if (info.channels < 1 || info.samplerate <= 0 || info.frames <= 0)
        return fail(QStringLiteral("it holds no sound"));
    if (info.samplerate < LowestRate(outputRate) || info.samplerate > HighestRate(outputRate))
        return fail(
            QStringLiteral("its rate is %1 Hz; Vortelle plays sound at rates from %2 Hz to %3 Hz")
                .arg(Hertz(info.samplerate), Hertz(LowestRate(outputRate)), Hertz(HighestRate(outputRate))));

    if (info.channels == 1)
        source->mono.resize(kChunkFrames);
    if (info.samplerate != outputRate) {
        int error = 0;
        source->converter = src_new(kConverterType, 2, &error);
        if (!source->converter)
            return fail(QString::fromUtf8(src_strerror(error)));
        source->ratio = static_cast<double>(outputRate) / info.samplerate;
        source->pending.resize(2 * kChunkFrames);
    }
    return std::unique_ptr<AudioFileDecoder>(new AudioFileDecoder(std::move(source)));
}

AudioFileDecoder::AudioFileDecoder(std::unique_ptr<Source> source)
    : source_(std::move(source))
{
}

AudioFileDecoder::~AudioFileDecoder() = default;

std::size_t AudioFileDecoder::Read(float* out, std::size_t frames)
{
    if (ended_ && loop_)
        Rewind();
    std::size_t got = 0;
    if (!ended_)
        got = source_->converter ? ReadConverted(out, frames) : ReadSource(out, frames);
    if (got < frames) {
        std::fill(out + 2 * got, out + 2 * frames, 0.0f);
        ended_ = true;
    }
    return got;
}

std::size_t AudioFileDecoder::ReadSource(float* out, std::size_t frames)
{
    Source& source = *source_;
    std::size_t done = 0;
    bool startedAgain = false; // a pass from the beginning that gives nothing must not go round for ever
    while (done < frames) {
        const std::size_t want = std::min(frames - done, kChunkFrames);
        float* target = out + 2 * done;
        sf_count_t got = 0;
        if (source.info.channels == 2) {
            got = source.ReadFrames(target, static_cast<sf_count_t>(want));
        } else {
            got = source.ReadFrames(source.mono.data(), static_cast<sf_count_t>(want));
            for (sf_count_t i = 0; i < got; ++i)
                target[2 * i] = target[2 * i + 1] = source.mono[static_cast<std::size_t>(i)];
        }
        got = std::max<sf_count_t>(got, 0);
        done += static_cast<std::size_t>(got);
        if (got > 0)
            startedAgain = false;
        if (static_cast<std::size_t>(got) < want) { // the end of the file, or a part it cannot decode
            if (!loop_ || startedAgain || !source.SeekFrame(0))
                break;
            startedAgain = true;
        }
    }
    return done;
}

std::size_t AudioFileDecoder::ReadConverted(float* out, std::size_t frames)
{
    Source& source = *source_;
    std::size_t produced = 0;
    while (produced < frames) {
        if (source.pendingStart == source.pendingEnd && !sourceEnded_) {
            const std::size_t got = ReadSource(source.pending.data(), kChunkFrames);
            source.pendingStart = 0;
            source.pendingEnd = got;
            sourceEnded_ = got < kChunkFrames;
        }
        SRC_DATA data{};
        data.data_in = source.pending.data() + 2 * source.pendingStart;
        data.input_frames = static_cast<long>(source.pendingEnd - source.pendingStart);
        data.data_out = out + 2 * produced;
        data.output_frames = static_cast<long>(frames - produced);
        data.src_ratio = source.ratio;
        data.end_of_input = sourceEnded_ ? 1 : 0;
        if (src_process(source.converter, &data) != 0)
            break;
        source.pendingStart += static_cast<std::size_t>(data.input_frames_used);
        produced += static_cast<std::size_t>(data.output_frames_gen);
        if (sourceEnded_ && data.output_frames_gen == 0 && source.pendingStart == source.pendingEnd)
            break; // the converter has given out all it held
    }
    return produced;
}

void AudioFileDecoder::SetLoop(bool loop)
{
    loop_ = loop;
}

void AudioFileDecoder::Rewind()
{
    Seek(0);
}

void AudioFileDecoder::Seek(std::int64_t frame)
{
    source_->SeekFrame(std::clamp<sf_count_t>(frame, 0, source_->info.frames));
    if (source_->converter)
        src_reset(source_->converter);
    source_->pendingStart = source_->pendingEnd = 0;
    sourceEnded_ = false;
    ended_ = false;
}

double AudioFileDecoder::DurationSeconds() const
{
    return static_cast<double>(source_->info.frames) / source_->info.samplerate;
}

QString AudioFileDecoder::Title() const
{
    if (source_->mp3)
        return source_->mp3Title;
    const char* title = sf_get_string(source_->sound, SF_STR_TITLE);
    return title ? QString::fromUtf8(title).trimmed() : QString();
}

int AudioFileDecoder::SourceRate() const
{
    return source_->info.samplerate;
}

int AudioFileDecoder::SourceChannels() const
{
    return source_->info.channels;
}

std::int64_t AudioFileDecoder::SourceFrames() const
{
    return source_->info.frames;
}

int AudioFileDecoder::StreamsLeftOut() const
{
    if ((source_->info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG)
        return 0;
    return source_->ChainedOggStreams();
}
