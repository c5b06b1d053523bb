/*
 * Decodes a sound file held in memory to interleaved stereo floats at the output rate. Open checks
 * the file and makes a converter only where the rates differ. Read then takes frames straight from
 * ReadSource, or from ReadConverted, which feeds ReadSource's chunks through libsamplerate.
 * Looping happens inside ReadSource, so the converter sees one unbroken stream across the seam.
 * The end is tracked twice: sourceEnded_ when the file runs out, ended_ when the output does,
 * which comes later while the converter still holds frames.
 */
#include "audio/audiofiledecoder.h"

#include <algorithm>
#include <cstring>
#include <samplerate.h>
#include <sndfile.h>
#include <vector>

namespace {

// Frames read from the file at a time, and the converter's input buffer.
constexpr std::size_t kChunkFrames = 1024;

// The converter's quality: libsamplerate's medium sinc converter, transparent for music and well
// within the time a block may take.
constexpr int kConverterType = SRC_SINC_MEDIUM_QUALITY;

} // namespace

// The file in memory, libsndfile reading it through the callbacks below, and the converter.
struct AudioFileDecoder::Source {
    // Kept as long as the file is open, because the callbacks read from it.
    QByteArray bytes;
    // Byte offset of the next read; Seek and Read keep it between 0 and the size.
    sf_count_t position = 0;
    SF_VIRTUAL_IO io{};
    SF_INFO info{};
    SNDFILE* file = nullptr;

    SRC_STATE* converter = nullptr; // only where the file's rate is not the output rate
    double ratio = 1.0;             // output frames per file frame
    std::vector<float> mono;        // a chunk of a mono file, before it is doubled
    std::vector<float> pending;     // the converter's input, stereo
    // Start and end count frames, not floats, so they are doubled to index pending. Equal values
    // mean that it is empty.
    std::size_t pendingStart = 0;
    std::size_t pendingEnd = 0;

    ~Source()
    {
        // Either pointer can still be null here, since Open may give up before it is set.
        if (converter)
            src_delete(converter);
        if (file)
            sf_close(file);
    }

    static sf_count_t Length(void* user) { return static_cast<Source*>(user)->bytes.size(); }

    static sf_count_t Seek(sf_count_t offset, int whence, void* user)
    {
        auto* source = static_cast<Source*>(user);
        const sf_count_t size = source->bytes.size();
        sf_count_t target = offset;
        if (whence == SEEK_CUR)
            target += source->position;
        else if (whence == SEEK_END)
            target += size;
        // The position just past the last byte is allowed; a refused seek leaves the position as
        // it was.
        if (target < 0 || target > size)
            return -1;
        source->position = target;
        return target;
    }

    static sf_count_t Read(void* buffer, sf_count_t count, void* user)
    {
        auto* source = static_cast<Source*>(user);
        const sf_count_t available = source->bytes.size() - source->position;
        // Near the end a read comes up short: with 100 bytes, position 90 and a count of 64, it
        // gives 10.
        const sf_count_t taken = std::clamp<sf_count_t>(count, 0, available);
        if (taken > 0)
            std::memcpy(buffer, source->bytes.constData() + source->position,
                        static_cast<std::size_t>(taken));
        source->position += taken;
        return taken;
    }

    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t Tell(void* user) { return static_cast<Source*>(user)->position; }
};

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::Open(const QByteArray& bytes, int outputRate,
                                                         QString* why, bool* audio)
{
    if (audio)
        *audio = false;
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    if (bytes.isEmpty() || outputRate <= 0)
        return fail(QStringLiteral("it is empty"));

    // libsndfile keeps this object's address for its callbacks. It lives on the heap, so handing
    // the unique_ptr on later does not change that address.
    auto source = std::make_unique<Source>();
    source->bytes = bytes;
    source->io = {Source::Length, Source::Seek, Source::Read, Source::Write, Source::Tell};
    source->file = sf_open_virtual(&source->io, SFM_READ, &source->info, source.get());
    if (!source->file)
        return fail(QStringLiteral("it is not audio that Vortelle can read"));
    // Set before the checks below, so a caller can tell audio that is refused from a file that is
    // not audio.
    if (audio)
        *audio = true;

    const SF_INFO& info = source->info;
    if (info.channels > 2)
        return fail(
            QStringLiteral("it has %1 channels; Vortelle plays mono and stereo sound").arg(info.channels));
    if (info.channels < 1 || info.samplerate <= 0 || info.frames <= 0)
        return fail(QStringLiteral("it holds no sound"));

    if (info.channels == 1)
        source->mono.resize(kChunkFrames);
    if (info.samplerate != outputRate) {
        int error = 0;
        // Two channels even for a mono file, since ReadSource doubles mono before the converter
        // sees it.
        source->converter = src_new(kConverterType, 2, &error);
        if (!source->converter)
            return fail(QString::fromUtf8(src_strerror(error)));
        // A file at 24000 Hz played at 48000 Hz gives 2.0.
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
    // Lets music that has run out start again once looping is switched on.
    if (ended_ && loop_)
        Rewind();
    std::size_t got = 0;
    if (!ended_)
        got = source_->converter ? ReadConverted(out, frames) : ReadSource(out, frames);
    if (got < frames) {
        // The caller's buffer is always filled: with 512 frames asked and 200 decoded, floats 400
        // to 1023 become silence. The count returned covers the decoded frames only.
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
        // At most one chunk at a time, which is all that the mono buffer holds.
        const std::size_t want = std::min(frames - done, kChunkFrames);
        float* target = out + 2 * done;
        sf_count_t got = 0;
        if (source.info.channels == 2) {
            got = sf_readf_float(source.file, target, static_cast<sf_count_t>(want));
        } else {
            got = sf_readf_float(source.file, source.mono.data(), static_cast<sf_count_t>(want));
            for (sf_count_t i = 0; i < got; ++i)
                target[2 * i] = target[2 * i + 1] = source.mono[static_cast<std::size_t>(i)];
        }
        // A negative count would wrap round when added to the unsigned total.
        got = std::max<sf_count_t>(got, 0);
        done += static_cast<std::size_t>(got);
        if (got > 0)
            startedAgain = false;
        if (static_cast<std::size_t>(got) < want) { // the end of the file, or a part it cannot decode
            // A looping file of 1500 frames asked for 2048 gives 1024, then 476, goes back to its
            // start and gives the last 548.
            if (!loop_ || startedAgain || sf_seek(source.file, 0, SEEK_SET) != 0)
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
            // ReadSource comes up short only when it can give no more. A file that ends exactly on
            // a chunk is noticed one refill later, with an empty chunk.
            sourceEnded_ = got < kChunkFrames;
        }
        SRC_DATA data{};
        data.data_in = source.pending.data() + 2 * source.pendingStart;
        data.input_frames = static_cast<long>(source.pendingEnd - source.pendingStart);
        data.data_out = out + 2 * produced;
        data.output_frames = static_cast<long>(frames - produced);
        data.src_ratio = source.ratio;
        // Tells the converter that no input follows, so that it gives out the frames it still
        // holds.
        data.end_of_input = sourceEnded_ ? 1 : 0;
        // An error ends the loop with a short count, which Read treats as the end of the music.
        if (src_process(source.converter, &data) != 0)
            break;
        // The converter may fill the output before it has used all its input; what is left waits
        // in pending for the next call.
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
    sf_seek(source_->file, 0, SEEK_SET);
    // Clears the converter's history, so that sound from before the jump does not run into the
    // beginning.
    if (source_->converter)
        src_reset(source_->converter);
    source_->pendingStart = source_->pendingEnd = 0;
    sourceEnded_ = false;
    ended_ = false;
}

double AudioFileDecoder::DurationSeconds() const
{
    // Uses the file's own rate, so conversion does not matter: 441000 frames at 44100 Hz last 10
    // seconds. Open has refused a rate of zero.
    return static_cast<double>(source_->info.frames) / source_->info.samplerate;
}

QString AudioFileDecoder::Title() const
{
    // Null when the file carries no title, which becomes an empty string.
    const char* title = sf_get_string(source_->file, SF_STR_TITLE);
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
