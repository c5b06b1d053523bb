// make_seed_audio: writes a few tiny audio files, the seeds from which the music fuzzer
// (tests/fuzz) starts on the audio-file decoder.
//
//   usage: make_seed_audio OUT_DIR
//
// Writes tiny.wav, tiny.flac, tiny.ogg, tiny.opus and tiny.mp3 into OUT_DIR with libsndfile: a
// twentieth of a second of a chord that fades out, mono or stereo, at the output rate and at
// others, so that the fuzzer reaches each format's decoder and the rate converter. Each is a few
// kilobytes. libsndfile gives an Ogg stream a serial number of chance; the tool sets a fixed one
// (and the pages' checksums again), so every build writes the same bytes.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numbers>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Seed {
    const char* name;
    int format;
    int rate;
    int channels;
};

constexpr std::array<Seed, 5> kSeeds{{
    {"tiny.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
    {"tiny.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
    {"tiny.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 32000, 2},
    {"tiny.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1},
    {"tiny.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
}};

constexpr double kSeconds = 0.05;
constexpr std::uint32_t kOggSerial = 0x56525445; // any fixed number

// A fading chord, a different note on each channel, as floats.
std::vector<float> Chord(int rate, int channels)
{
    const auto frames = static_cast<std::size_t>(kSeconds * rate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double fade = 1.0 - static_cast<double>(i) / static_cast<double>(frames);
        for (int c = 0; c < channels; ++c) {
            const double hertz = c == 0 ? 523.25 : 659.25;
            const double value = 0.4 * fade
                                 * (std::sin(2 * std::numbers::pi * hertz * t)
                                    + 0.5 * std::sin(2 * std::numbers::pi * 392.0 * t));
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(value);
        }
    }
    return samples;
}

// Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, not reflected, over the page with its
// checksum field zero.
std::uint32_t OggCrc(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to)
{
    std::uint32_t crc = 0;
    for (std::size_t i = from; i < to; ++i) {
        crc ^= static_cast<std::uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Gives every page of the Ogg stream in `bytes` the fixed serial number, and its checksum again.
void FixOggSerial(std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 27 > bytes.size() || bytes[at] != 'O' || bytes[at + 1] != 'g' || bytes[at + 2] != 'g'
            || bytes[at + 3] != 'S')
            throw std::runtime_error("not an Ogg page where one should begin");
        const std::size_t segments = bytes[at + 26];
        std::size_t size = 27 + segments;
        if (at + size > bytes.size())
            throw std::runtime_error("an Ogg page cut short");
        for (std::size_t s = 0; s < segments; ++s)
            size += bytes[at + 27 + s];
        if (at + size > bytes.size())
            throw std::runtime_error("an Ogg page cut short");
        for (int i = 0; i < 4; ++i) {
            bytes[at + 14 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kOggSerial >> (8 * i));
            bytes[at + 22 + static_cast<std::size_t>(i)] = 0;
        }
        const std::uint32_t crc = OggCrc(bytes, at, at + size);
        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
        at += size;
    }
}

void WriteSeed(const std::filesystem::path& path, const Seed& seed)
{
    SF_INFO info{};
    info.samplerate = seed.rate;
    info.channels = seed.channels;
    info.format = seed.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    const std::vector<float> samples = Chord(seed.rate, seed.channels);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(seed.channels));
    const sf_count_t written = sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    if (written != frames)
        throw std::runtime_error(path.string() + ": not all frames were written");

    if ((seed.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG)
        return;
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    FixOggSerial(bytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error(path.string() + ": cannot be written");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: make_seed_audio OUT_DIR\n";
        return EXIT_FAILURE;
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        for (const Seed& seed : kSeeds)
            WriteSeed(folder / seed.name, seed);
    } catch (const std::exception& error) {
        std::cerr << "make_seed_audio: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
