/*
 * Writes 32-bit float stereo WAV data through a FileWriter. The constructor sends the header
 * first, callers then pair Reserve with Commit to fill the writer's buffer directly, and Finish
 * flushes and settles the frame count. With a count announced, the header is final from the start
 * and Finish only checks it; without one, the header starts out with zero frames and is
 * overwritten at the end.
 */
#include "export/wavfile.h"

#include "files/filewriter.h"

#include <QtEndian>

#include <stdexcept>
#include <string>

namespace {

constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBytesPerSample = 4;
constexpr std::uint16_t kBlockAlign = kChannels * kBytesPerSample;
static_assert(kBlockAlign == kWavFrameBytes);

// Appends the low bytes of a value, least significant first, as RIFF wants: 18 in 4 bytes becomes
// 12 00 00 00 in hex.
void Put(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void CheckLength(std::uint64_t frames)
{
    if (frames > kMaxWavFrames)
        throw std::runtime_error("Too many frames for one WAV file");
}

} // namespace

QByteArray WavHeader(int sampleRate, std::uint64_t frames)
{
    CheckLength(frames);
    const auto dataBytes = static_cast<std::uint32_t>(frames * kBlockAlign);
    const auto rate = static_cast<std::uint32_t>(sampleRate);

    QByteArray header;
    header.append("RIFF");
    // Counts all that follows this field, each chunk with its 8 bytes of id and size: 50 +
    // dataBytes, 8 less than the whole file. kMaxWavFrames keeps the sum within 32 bits.
    Put(header, 4 + (8 + 18) + (8 + 4) + (8 + dataBytes), 4);
    header.append("WAVE");
    header.append("fmt ");
    Put(header, 18, 4);
    Put(header, kFormatIeeeFloat, 2);
    Put(header, kChannels, 2);
    Put(header, rate, 4);
    Put(header, rate * kBlockAlign, 4);
    Put(header, kBlockAlign, 2);
    Put(header, 8 * kBytesPerSample, 2);
    Put(header, 0, 2); // no extension of the format
    header.append("fact");
    Put(header, 4, 4);
    Put(header, static_cast<std::uint32_t>(frames), 4);
    header.append("data");
    Put(header, dataBytes, 4);
    return header;
}

WavWriter::WavWriter(FileWriter& out, int sampleRate, std::optional<std::uint64_t> frames)
    : out_(out)
    , sampleRate_(sampleRate)
    , announced_(frames)
{
    const QByteArray header = WavHeader(sampleRate, frames.value_or(0));
    out_.Write(header.constData(), static_cast<std::size_t>(header.size()));
    // Alone, so that the frames start at the beginning of the buffer, where floats may go.
    out_.Flush();
}

float* WavWriter::Reserve(std::size_t count)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "WAV samples are little-endian");
    return reinterpret_cast<float*>(out_.Reserve(count * kWavFrameBytes));
}

void WavWriter::Commit(std::size_t count)
{
    out_.Commit(count * kWavFrameBytes);
    written_ += count;
}

void WavWriter::Finish()
{
    out_.Flush();
    if (!announced_) {
        CheckLength(written_);
        const QByteArray header = WavHeader(sampleRate_, written_);
        // The header's length does not depend on the count, so this replaces exactly the bytes the
        // constructor wrote.
        out_.WriteAt(header.constData(), static_cast<std::size_t>(header.size()), 0);
    } else if (written_ != *announced_) {
        throw std::runtime_error("The WAV file got " + std::to_string(written_) + " frames, not "
                                 + std::to_string(*announced_));
    }
}
