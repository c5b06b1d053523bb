/*
 * Decodes a tracker module through libopenmpt into interleaved stereo floats and passes the result
 * through a chain of callbacks that work on the samples in place. Render drives it: for each chunk
 * it reads from the decoder, fills any shortfall with silence, then runs the chain. The ended_
 * flag links the calls: a short read sets it, and rewinding or turning looping on clears it.
 */
#include "audio/musicchannel.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <streambuf>

namespace {

// Frames decoded at a time; bounds the 16-bit scratch buffer.
constexpr std::size_t kChunkFrames = 1024;

// The decoder's own messages are not for the user: a bad file is reported by the caller.
class DiscardingBuffer : public std::streambuf {
protected:
    // Anything but eof counts as success, so the stream never goes bad.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

std::ostream& DiscardedLog()
{
    // The buffer is built before the stream that points to it, so it is destroyed after it.
    static DiscardingBuffer buffer;
    static std::ostream log(&buffer);
    return log;
}

std::int16_t ToPcm16(float sample)
{
    // Full scale 1.0 gives 32768, one more than 16 bits hold, so it becomes 32767; -1.0 fits as
    // -32768.
    const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
    return static_cast<std::int16_t>(std::lrint(scaled));
}

} // namespace

std::unique_ptr<MusicChannel> MusicChannel::Load(const void* data, std::size_t size, int sampleRate,
                                                 AudioHandle handle)
{
    if (!data || size == 0)
        return nullptr;
    try {
        auto module = std::make_unique<openmpt::module>(data, size, DiscardedLog());
        return std::unique_ptr<MusicChannel>(new MusicChannel(std::move(module), sampleRate, handle));
    } catch (const std::exception&) {
        return nullptr; // not a module, or one the decoder cannot read
    }
}

MusicChannel::MusicChannel(std::unique_ptr<openmpt::module> module, int sampleRate,
                           AudioHandle handle)
    : module_(std::move(module))
    , sampleRate_(sampleRate)
    , handle_(handle)
    , pcm_(kChunkFrames * 2)
{
    module_->set_repeat_count(0);
}

MusicChannel::~MusicChannel() = default;

void MusicChannel::SetLoop(bool loop)
{
    // To libopenmpt, -1 repeats for ever and 0 plays once.
    module_->set_repeat_count(loop ? -1 : 0);
    if (loop)
        ended_ = false;
}

void MusicChannel::AttachDsp(AudioHandle dsp, AudioDspProc proc, void* user, int priority)
{
    // Higher priorities first; among equal ones, the earlier attached first.
    const auto position = std::find_if(dsps_.begin(), dsps_.end(),
                                       [priority](const Dsp& d) { return d.priority < priority; });
    dsps_.insert(position, Dsp{dsp, proc, user, priority});
}

double MusicChannel::DurationSeconds() const
{
    return module_->get_duration_seconds();
}

void MusicChannel::Rewind()
{
    module_->set_position_seconds(0.0);
    // Without this, Render would go on giving silence without asking the decoder.
    ended_ = false;
}

std::size_t MusicChannel::Render(float* out, std::size_t frames, bool floatDsp)
{
    std::size_t decoded = 0;
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(kChunkFrames, frames - done);
        float* chunk = out + 2 * done;
        std::size_t got = ended_ ? 0 : module_->read_interleaved_stereo(sampleRate_, count, chunk);
        if (got < count) {
            ended_ = true;
            std::fill(chunk + 2 * got, chunk + 2 * count, 0.0f);
        }
        // For 3000 frames with 1500 left in the module, the chunks add 1024, 476 and 0, so Render
        // returns 1500.
        decoded += got;
        // The chain gets the whole chunk, silence included, so callbacks still run after the end.
        RunDsps(chunk, count, floatDsp);
        done += count;
    }
    return decoded;
}

void MusicChannel::RunDsps(float* frames, std::size_t count, bool floatDsp)
{
    if (dsps_.empty())
        return;
    if (floatDsp) {
        const auto bytes = static_cast<std::uint32_t>(count * 2 * sizeof(float));
        for (const Dsp& dsp : dsps_)
            dsp.proc(dsp.handle, handle_, frames, bytes, dsp.user);
        return;
    }
    // Render passes at most kChunkFrames, which is what pcm_ has room for.
    std::transform(frames, frames + 2 * count, pcm_.begin(), ToPcm16);
    const auto bytes = static_cast<std::uint32_t>(count * 2 * sizeof(std::int16_t));
    for (const Dsp& dsp : dsps_)
        dsp.proc(dsp.handle, handle_, pcm_.data(), bytes, dsp.user);
    std::transform(pcm_.begin(), pcm_.begin() + 2 * static_cast<std::ptrdiff_t>(count), frames,
                   [](std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; });
}
