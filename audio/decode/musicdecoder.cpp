#include "audio/decode/musicdecoder.h"

#include "audio/decode/audiofiledecoder.h"

#include <libopenmpt/libopenmpt.hpp>

#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <streambuf>

OpenFile::~OpenFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

namespace {

// The decoder's own messages are not for the user: a bad file is reported by the caller.
class DiscardingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

std::ostream& DiscardedLog()
{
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
        module_->set_repeat_count(0);
    }

    std::size_t Read(float* out, std::size_t frames) override
    {
        return module_->read_interleaved_stereo(sampleRate_, frames, out);
    }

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
        decoder_->Seek(static_cast<std::int64_t>(seconds * decoder_->SourceRate()));
    }
    double DurationSeconds() const override { return decoder_->DurationSeconds(); }
    QString Title() const override { return decoder_->Title(); }
    QString Remark() const override
    {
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
    try {
        auto module = std::make_unique<openmpt::module>(data, size, DiscardedLog());
        return std::make_unique<ModuleDecoder>(std::move(module), sampleRate);
    } catch (const std::exception&) {
        return nullptr; // not a module, or one the decoder cannot read
    }
}

} // namespace

std::size_t ModuleProbeBytes()
{
    return openmpt::probe_file_header_get_recommended_size();
}

bool ProbedAsModule(const void* data, std::size_t size, std::uint64_t fileSize)
{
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
    if (audio)
        return fail(refused); // audio that cannot play: say why

    if (auto module = LoadModule(data, size, sampleRate))
        return module;
    return fail(unknown);
}

std::unique_ptr<MusicDecoder> OpenMusicDecoder(const MusicSource& source, int sampleRate, QString* why)
{
    if (!source.file)
        return OpenMusicDecoder(source.bytes.constData(), static_cast<std::size_t>(source.bytes.size()),
                                sampleRate, why);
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
