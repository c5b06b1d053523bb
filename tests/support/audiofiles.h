#pragma once

// Ordinary audio files made by the tests with libsndfile: a tone on each channel (440 Hz left,
// 660 Hz right, or 440 Hz alone in a mono file), written as 16-bit samples where the format
// takes them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sndfile.h>
#include <string>
#include <vector>

struct AudioFileFormat {
    const char* name;
    const char* suffix;
    int format; // libsndfile's major format and encoding
    bool lossless;
};

inline const AudioFileFormat kAudioFileFormats[] = {
    {"WAV", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
    {"FLAC", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
    {"Ogg Vorbis", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    {"Opus", "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, false},
    {"MP3", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
};

// The 16-bit samples of `frames` frames of the tones at `rate`, interleaved.
inline std::vector<std::int16_t> ToneSamples(int rate, int channels, std::int64_t frames)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hertz = c == 0 ? 440.0 : 660.0;
            const double value =
                0.5 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate);
            samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<std::int16_t>(std::lround(value * 32767.0));
        }
    }
    return samples;
}

// Writes the tones to `path`; false when libsndfile cannot write that format at that rate.
inline bool WriteToneFile(const QString& path, int format, int rate, int channels, double seconds,
                          const char* title = nullptr)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    if (title)
        sf_set_string(file, SF_STR_TITLE, title);
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    const std::vector<std::int16_t> samples = ToneSamples(rate, channels, frames);
    sf_count_t written = 0;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // libsndfile 1.2.0's MP3 encoder garbles stereo 16-bit input; the same samples as floats
        // encode well.
        std::vector<float> floats(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            floats[i] = static_cast<float>(samples[i]) / 32768.0f;
        written = sf_writef_float(file, floats.data(), frames);
    } else {
        written = sf_writef_short(file, samples.data(), frames);
    }
    sf_close(file);
    return written == frames;
}

inline QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 16-bit stereo WAV file of `seconds` seconds at `rate` that holds the tones for its first second
// and silence after it, which is left a hole in the file: however long, it takes no room on the
// disk. False when it cannot be written.
inline bool WriteLongWavFile(const QString& path, int rate, double seconds)
{
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    const std::int64_t dataBytes = 4 * frames;
    if (dataBytes > 0xFFFFFFFFLL - 36)
        return false;
    QByteArray header;
    const auto add32 = [&header](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto add16 = [&header](std::uint16_t value) {
        header.append(static_cast<char>(value & 0xFF));
        header.append(static_cast<char>(value >> 8));
    };
    header.append("RIFF");
    add32(static_cast<std::uint32_t>(36 + dataBytes));
    header.append("WAVEfmt ");
    add32(16);
    add16(1); // PCM
    add16(2);
    add32(static_cast<std::uint32_t>(rate));
    add32(static_cast<std::uint32_t>(4 * rate));
    add16(4);
    add16(16);
    header.append("data");
    add32(static_cast<std::uint32_t>(dataBytes));

    const std::vector<std::int16_t> tones = ToneSamples(rate, 2, std::min<std::int64_t>(frames, rate));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size()
           && file.write(reinterpret_cast<const char*>(tones.data()),
                         static_cast<qint64>(tones.size() * sizeof(std::int16_t)))
                  == static_cast<qint64>(tones.size() * sizeof(std::int16_t))
           && file.resize(header.size() + dataBytes);
}

// A 32-bit float stereo WAV file at 44100 Hz of the interleaved `samples`, written as they are.
// False when it cannot be written.
inline bool WriteFloatWavFile(const QString& path, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const auto frames = static_cast<sf_count_t>(samples.size() / 2);
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}
