#pragma once

// Float samples read back from the bytes of a recording or a file.

#include <QByteArray>

#include <cstring>
#include <vector>

// The 32-bit floats in `bytes` from `offset` on; a partial float at the end is left out.
inline std::vector<float> SamplesFromBytes(const QByteArray& bytes, qsizetype offset = 0)
{
    const qsizetype available = bytes.size() > offset ? bytes.size() - offset : 0;
    std::vector<float> samples(static_cast<std::size_t>(available) / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData() + offset, samples.size() * sizeof(float));
    return samples;
}
