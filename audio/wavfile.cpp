/*
 * Writes the header with its final sizes first and then appends samples, never seeking back to
 * patch a field. The frame count given to the constructor therefore fixes the size fields, Write
 * keeps a running total, and Finish compares the two. Failed or short writes end in an exception
 * from Check.
 */
#include "audio/wavfile.h"

#include <QIODevice>
#include <QtEndian>

#include <stdexcept>
#include <string>

namespace {

constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBytesPerSample = 4;
constexpr std::uint16_t kBlockAlign = kChannels * kBytesPerSample;
// The data chunk's size is a 32-bit field.
constexpr std::uint64_t kMaxFrames = (0xFFFFFFFFull - 64) / kBlockAlign;

// Appends the low `bytes` bytes of the value, least significant first: 18 in four bytes becomes
// 18, 0, 0, 0.
void Put(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void Check(bool ok, QIODevice& device)
{
    if (!ok)
        throw std::runtime_error("Cannot write the WAV file: " + device.errorString().toStdString());
}

} // namespace

WavWriter::WavWriter(QIODevice& device, int sampleRate, std::uint64_t frames)
    : device_(device)
    , announced_(frames)
{
    // Has to come before the narrowing below; the 64 bytes held back in kMaxFrames cover the 50
    // that the RIFF size adds to the data.
    if (frames > kMaxFrames)
        throw std::runtime_error("Too many frames for one WAV file");
    const auto dataBytes = static_cast<std::uint32_t>(frames * kBlockAlign);
    const auto rate = static_cast<std::uint32_t>(sampleRate);

    QByteArray header;
    header.append("RIFF");
    // Everything after this field: one frame has 8 data bytes, giving 58 here and a file of 66
    // bytes.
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
    Check(device_.write(header) == header.size(), device_);
}

void WavWriter::Write(const float* frames, std::size_t count)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "WAV samples are little-endian");
    const auto bytes = static_cast<qint64>(count * kBlockAlign);
    Check(device_.write(reinterpret_cast<const char*>(frames), bytes) == bytes, device_);
    // Reached only after a complete write, so a block that failed is not counted.
    written_ += count;
}

void WavWriter::Finish()
{
    // Catches too few frames as well as too many, either of which would contradict the sizes
    // already in the header.
    if (written_ != announced_)
        throw std::runtime_error("The WAV file got " + std::to_string(written_) + " frames, not "
                                 + std::to_string(announced_));
}
