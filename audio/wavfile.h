#pragma once

#include <cstddef>
#include <cstdint>

class QIODevice;

// Writes a WAV file of 32-bit float stereo frames whose length is known in advance.
class WavWriter {
public:
    WavWriter(QIODevice& device, int sampleRate, std::uint64_t frames);

    // Appends `count` interleaved stereo frames.
    void Write(const float* frames, std::size_t count);

    // Throws std::runtime_error unless exactly the announced number of frames was written.
    void Finish();

private:
    QIODevice& device_;
    std::uint64_t announced_;
    std::uint64_t written_ = 0;
};
