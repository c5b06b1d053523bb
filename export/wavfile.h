#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>

class FileWriter;

// WAV files of 32-bit float stereo frames.

inline constexpr std::size_t kWavFrameBytes = 8;
inline constexpr std::size_t kWavHeaderBytes = 58; // RIFF, fmt with its extension's size, fact, data
// The data chunk's size is a 32-bit field.
inline constexpr std::uint64_t kMaxWavFrames = (0xFFFFFFFFull - kWavHeaderBytes) / kWavFrameBytes;

// The header of a file of `frames` frames at `sampleRate`.
QByteArray WavHeader(int sampleRate, std::uint64_t frames);

// Writes a WAV file through `out`.
class WavWriter {
public:
    // Writes the header for `frames` frames; without them, for as many as Finish finds written,
    // which it writes into the header then: the file must be seekable.
    WavWriter(FileWriter& out, int sampleRate, std::optional<std::uint64_t> frames);

    // Room for `count` frames, at most FileWriter::kBufferBytes / kWavFrameBytes; Commit says how
    // many of them were filled.
    float* Reserve(std::size_t count);
    void Commit(std::size_t count);

    // Writes out the rest. Throws std::runtime_error unless exactly the announced number of frames
    // was written, or more than a WAV file holds.
    void Finish();

private:
    FileWriter& out_;
    int sampleRate_;
    std::optional<std::uint64_t> announced_;
    std::uint64_t written_ = 0;
};
