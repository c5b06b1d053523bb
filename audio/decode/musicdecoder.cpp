// The decoders' module (decodersmodule.h): what musicdecoder.h declares, on libopenmpt and the
// audio file decoder, given to the program through the module's one entry.

#include "audio/decode/audiofiledecoder.h"
#include "audio/decode/decodersmodule.h"

#include <libopenmpt/libopenmpt.hpp>

#include <cstdint>
#include <ostream>
#include <sndfile.h>
#include <streambuf>
#include <string>
#include <type_traits>

namespace {

// The decoder's own messages are not for the user: a bad file is reported by the caller.
class DiscardingBuffer : public std::streambuf {
protected:
    // With no buffer set, each character written ends up here. Returning anything but eof reports
    // success, so the stream that writes to it does not go into a failed state.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

std::ostream& DiscardedLog()
{
    // Made on first use and kept for later loads; the buffer comes first, so it is destroyed after
    // the stream that points to it.
    static DiscardingBuffer buffer;
    static std::ostream log(&buffer);
    return log;
}

class ModuleDecoder final : public MusicDecoder {
public:
    ModuleDecoder(std::unique_ptr<openmpt::module> module, int sampleRate)
        : module_(std::move(module))
        , sampleRate_(sampleRate)
    {
        // Plays once until SetLoop says otherwise, as an AudioFileDecoder does with its loop_
        // false at the start.
        module_->set_repeat_count(0);
    }

    std::size_t Read(float* out, std::size_t frames) override
    {
        // The count returned falls below `frames` at the end of the song, which is how
        // MusicChannel learns that the music is over.
        return module_->read_interleaved_stereo(sampleRate_, frames, out);
    }

    // To libopenmpt -1 means repeat for ever, and 0 play once.
    void SetLoop(bool loop) override { module_->set_repeat_count(loop ? -1 : 0); }
    void Rewind() override { module_->set_position_seconds(0.0); }
    void SeekSeconds(double seconds) override { module_->set_position_seconds(seconds); }
    double DurationSeconds() const override { return module_->get_duration_seconds(); }
    QString Title() const override
    {
        return QString::fromStdString(module_->get_metadata("title")).trimmed();
    }

private:
    std::unique_ptr<openmpt::module> module_;
    int sampleRate_;
};

class AudioFileMusic final : public MusicDecoder {
public:
    explicit AudioFileMusic(std::unique_ptr<AudioFileDecoder> decoder)
        : decoder_(std::move(decoder))
    {
    }

    std::size_t Read(float* out, std::size_t frames) override { return decoder_->Read(out, frames); }
    void SetLoop(bool loop) override { decoder_->SetLoop(loop); }
    void Rewind() override { decoder_->Rewind(); }
    void SeekSeconds(double seconds) override
    {
        // Seek counts frames at the file's own rate, not the output rate: 1.5 seconds into a 44100
        // Hz file is frame 66150, whatever rate it plays at. A fraction of a frame is dropped.
        decoder_->Seek(static_cast<std::int64_t>(seconds * decoder_->SourceRate()));
    }
    double DurationSeconds() const override { return decoder_->DurationSeconds(); }
    QString Title() const override { return decoder_->Title(); }
    QString Remark() const override
    {
        // Kept in a variable because each call walks the file's pages again.
        const int leftOut = decoder_->StreamsLeftOut();
        if (leftOut == 0)
            return {};
        return leftOut == 1
                   ? QStringLiteral("it is a chain of streams; only its first plays, the other is left out")
                   : QStringLiteral(
                         "it is a chain of streams; only its first plays, the other %1 are left out")
                         .arg(leftOut);
    }

private:
    std::unique_ptr<AudioFileDecoder> decoder_;
};

std::unique_ptr<MusicDecoder> LoadModule(const void* data, std::size_t size, int sampleRate)
{
    // The constructor throws on data it cannot load. Turning that into nullptr lets
    // OpenMusicDecoder go on to its next step and keeps the exception from leaving the module.
    try {
        auto module = std::make_unique<openmpt::module>(data, size, DiscardedLog());
        return std::make_unique<ModuleDecoder>(std::move(module), sampleRate);
    } catch (const std::exception&) {
        return nullptr; // not a module, or one the decoder cannot read
    }
}

} // namespace

// What musicdecoder.h declares, named apart from the program's side of it (decodersloader.cpp),
// which some tests link beside these.
namespace decoders {

std::size_t ModuleProbeBytes()
{
    return openmpt::probe_file_header_get_recommended_size();
}

bool ProbedAsModule(const void* data, std::size_t size, std::uint64_t fileSize)
{
    // `data` may be just the start of a file of `fileSize` bytes. A probe that fails, or that
    // wants more data, counts as no.
    return openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                                      static_cast<const std::uint8_t*>(data), size, fileSize)
           == openmpt::probe_file_header_result_success;
}

std::unique_ptr<MusicDecoder> OpenMusicDecoder(const void* data, std::size_t size, int sampleRate,
                                               QString* why)
{
    const auto fail = [why](const QString& reason) -> std::unique_ptr<MusicDecoder> {
        if (why)
            *why = reason;
        return nullptr;
    };
    if (!data || size == 0)
        return fail(QStringLiteral("it is empty"));
    if (sampleRate <= 0)
        return fail(QStringLiteral("there is no output rate to decode it at"));
    const QString unknown =
        QStringLiteral("it is not a music module or an audio file that Vortelle can read");

    // The order matters: bytes that probe as a module are tried only as one, and are refused if
    // they do not load, without being offered to libsndfile. Other bytes go to the audio decoder
    // first.
    if (ProbedAsModule(data, size, size)) {
        if (auto module = LoadModule(data, size, sampleRate))
            return module;
        return fail(unknown);
    }

    // QByteArray's size is signed; the bytes handed in are at most a music file's.
    const QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QString refused;
    bool audio = false;
    if (auto file = AudioFileDecoder::Open(bytes, sampleRate, &refused, &audio))
        return std::make_unique<AudioFileMusic>(std::move(file));
    // `audio` separates a file that libsndfile reads but that cannot play, such as one with three
    // channels, from bytes it does not know; the first has a reason of its own worth passing on.
    if (audio)
        return fail(refused); // audio that cannot play: say why

    // A last try for modules that the header probe did not recognise: here the full loader
    // decides.
    if (auto module = LoadModule(data, size, sampleRate))
        return module;
    return fail(unknown);
}

std::unique_ptr<MusicDecoder> OpenMusicDecoder(const MusicSource& source, int sampleRate, QString* why)
{
    // Bytes take the full path, modules included; an open file, below, is tried as audio only. The
    // call is qualified because the QString argument would otherwise also bring in the function of
    // the same name outside this namespace, and make the call ambiguous.
    if (!source.file)
        return decoders::OpenMusicDecoder(source.bytes.constData(),
                                          static_cast<std::size_t>(source.bytes.size()), sampleRate, why);
    if (sampleRate <= 0) {
        if (why)
            *why = QStringLiteral("there is no output rate to decode it at");
        return nullptr;
    }
    QString refused;
    bool audio = false;
    if (auto file = AudioFileDecoder::Open(source.file, sampleRate, &refused, &audio))
        return std::make_unique<AudioFileMusic>(std::move(file));
    if (why)
        *why = audio ? refused
                     : QStringLiteral("it is not a music module or an audio file that Vortelle can read");
    return nullptr;
}

bool ReadsAsAudio(const std::shared_ptr<const OpenFile>& file, int sampleRate)
{
    bool audio = false;
    // The decoder is dropped at once, since only `audio` is wanted. The answer is therefore also
    // true for audio that OpenMusicDecoder would refuse to play.
    AudioFileDecoder::Open(file, sampleRate, nullptr, &audio);
    return audio;
}

QStringList PlayableExtensions()
{
    QStringList extensions;
    for (const std::string& extension : openmpt::get_supported_extensions())
        extensions << QString::fromStdString(extension);

    int majors = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
    for (int i = 0; i < majors; ++i) {
        SF_FORMAT_INFO format{};
        // On the way in this field is the index of the format asked for; the command overwrites it
        // with the format's code, which the masks below test.
        format.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format) != 0 || !format.extension)
            continue;
        // Raw samples have no header, so libsndfile cannot recognise such a file by its contents.
        if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW)
            continue;
        extensions << QString::fromLatin1(format.extension);
        // libsndfile names an Ogg file .oga; Ogg Vorbis files are mostly .ogg, Ogg Opus ones .opus.
        if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) {
            extensions << QStringLiteral("ogg");
            SF_INFO opus{};
            opus.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
            opus.channels = 2;
            opus.samplerate = 48000;
            // Whether Opus is there depends on how libsndfile was built. The check looks at
            // channels and rate too, so both are set to values that Opus takes.
            if (sf_format_check(&opus))
                extensions << QStringLiteral("opus");
        }
    }
    extensions << QStringLiteral("mp3"); // read through libmpg123 (audiofiledecoder.h)

    // Lower case comes before removeDuplicates, which compares exactly: "OGG" and "ogg" would
    // otherwise both stay. Both libraries and the lines above may name the same extension.
    for (QString& extension : extensions)
        extension = extension.toLower();
    extensions.sort();
    extensions.removeDuplicates();
    return extensions;
}

} // namespace decoders

// C linkage keeps the symbol's name plain, so that dlsym finds it by kDecodersEntryName; the two
// must be changed together. Default visibility exports it even when the module is built with its
// symbols hidden.
extern "C" __attribute__((visibility("default"))) const DecoderFunctions* VortelleDecoderFunctions()
{
    // Filled by position, so the order must follow the members of DecoderFunctions. Being static,
    // the table outlives the call, and the loader can keep the pointer to it.
    static const DecoderFunctions functions{
        decoders::ModuleProbeBytes,
        decoders::ProbedAsModule,
        [](const void* data, std::size_t size, int sampleRate, QString* why) {
            return decoders::OpenMusicDecoder(data, size, sampleRate, why);
        },
        [](const MusicSource& source, int sampleRate, QString* why) {
            return decoders::OpenMusicDecoder(source, sampleRate, why);
        },
        decoders::ReadsAsAudio,
        decoders::PlayableExtensions,
    };
    return &functions;
}
// The loader casts what dlsym returns to DecodersEntry, where a wrong signature would go
// unnoticed; here it stops the build. The name is not checked.
static_assert(std::is_same_v<decltype(&VortelleDecoderFunctions), DecodersEntry>);
