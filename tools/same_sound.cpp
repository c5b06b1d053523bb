// same_sound: tells whether two audio files hold the same sound, as their decoders hear it.
//
//   usage: same_sound EXPECTED ACTUAL
//
// An encoder may write other bytes for the same input on another processor (Opus, for one, picks
// its code by the processor at run time), so the committed seeds that an encoder wrote are checked
// by their decoded samples. Both files must be of the same format, rate, channels and length. A
// lossless file (PCM, FLAC) must decode to the very same samples. A lossy one may differ by what
// the encoder's choices allow: the difference between the two decodings, as a root mean square,
// may be at most a tenth of the expected sound's own, and no sample may differ by more than half
// the expected sound's peak. A changed sound (another note, level, length or rate) is far outside
// that. Prints the figures; exits 0 for the same sound, 1 for another, 2 for a file that cannot be
// read.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Decoded {
    SF_INFO info{};
    std::vector<double> samples; // interleaved, full scale 1
    std::vector<int> integers;   // the same, as libsndfile's 32-bit integers, for lossless files
};

Decoded Decode(const char* path, bool integers)
{
    Decoded decoded;
    SNDFILE* file = sf_open(path, SFM_READ, &decoded.info);
    if (!file)
        throw std::runtime_error(std::string(path) + ": " + sf_strerror(nullptr));
    const auto count = static_cast<std::size_t>(decoded.info.frames * decoded.info.channels);
    sf_count_t read = 0;
    if (integers) {
        decoded.integers.resize(count);
        read = sf_read_int(file, decoded.integers.data(), static_cast<sf_count_t>(count));
        decoded.integers.resize(static_cast<std::size_t>(read));
    } else {
        decoded.samples.resize(count);
        read = sf_read_double(file, decoded.samples.data(), static_cast<sf_count_t>(count));
        decoded.samples.resize(static_cast<std::size_t>(read));
    }
    sf_close(file);
    if (read != static_cast<sf_count_t>(count))
        throw std::runtime_error(std::string(path) + ": cut short");
    return decoded;
}

bool Lossless(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return true;
    default:
        return false;
    }
}

double RootMeanSquare(const std::vector<double>& samples)
{
    double sum = 0;
    for (const double s : samples)
        sum += s * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

bool SameSound(const char* expectedPath, const char* actualPath)
{
    SF_INFO probe{};
    SNDFILE* file = sf_open(expectedPath, SFM_READ, &probe);
    if (!file)
        throw std::runtime_error(std::string(expectedPath) + ": " + sf_strerror(nullptr));
    sf_close(file);
    const bool lossless = Lossless(probe.format);

    const Decoded expected = Decode(expectedPath, lossless);
    const Decoded actual = Decode(actualPath, lossless);
    const SF_INFO& e = expected.info;
    const SF_INFO& a = actual.info;
    if (e.format != a.format || e.samplerate != a.samplerate || e.channels != a.channels
        || e.frames != a.frames) {
        std::printf("format %#x, %d Hz, %d channels, %lld frames expected; "
                    "format %#x, %d Hz, %d channels, %lld frames found\n",
                    e.format, e.samplerate, e.channels, static_cast<long long>(e.frames), a.format,
                    a.samplerate, a.channels, static_cast<long long>(a.frames));
        return false;
    }
    if (lossless) {
        const auto differ =
            std::mismatch(expected.integers.begin(), expected.integers.end(), actual.integers.begin());
        if (differ.first == expected.integers.end()) {
            std::printf("lossless, %zu samples, all the same\n", expected.integers.size());
            return true;
        }
        std::printf("lossless, sample %td differs\n", differ.first - expected.integers.begin());
        return false;
    }

    std::vector<double> difference(expected.samples.size());
    double peak = 0;
    double largest = 0;
    for (std::size_t i = 0; i < difference.size(); ++i) {
        difference[i] = actual.samples[i] - expected.samples[i];
        peak = std::max(peak, std::abs(expected.samples[i]));
        largest = std::max(largest, std::abs(difference[i]));
    }
    const double level = RootMeanSquare(expected.samples);
    const double error = RootMeanSquare(difference);
    std::printf("lossy, %zu samples: difference %.6f RMS (sound %.6f), largest %.6f (peak %.6f)\n",
                difference.size(), error, level, largest, peak);
    return level > 0 && error <= 0.1 * level && largest <= 0.5 * peak;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_sound EXPECTED ACTUAL\n");
        return 2;
    }
    try {
        return SameSound(argv[1], argv[2]) ? EXIT_SUCCESS : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "same_sound: %s\n", error.what());
        return 2;
    }
}
