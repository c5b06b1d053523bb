// Fuzzes the music's load-and-render path: any bytes go to MusicChannel::Load, as the window's
// playback, --render and the check of a user's file give them, which takes them for a tracker
// module or an audio file (audio/decode/musicdecoder.h); what loads tells its title and is decoded
// and mixed by the exact mix (SpatialDSP) the way the playback and --render play it: in blocks of
// changing size, from a scene taken from the input, with the sprites moving between blocks as a
// drag in the window moves them. The seeds are tiny modules and audio files of every format.
//
// Besides what the sanitizers catch, it stops (abort, which libFuzzer reports as a crash) when:
// - the channel hands the mix a sample that is not finite;
// - the mix hands on a sample that is not finite or louder than kMaxMixGain times the loudest
//   sample of the block it was given;
// - frames past the end of the music are not silent (or not written at all), or Decode reports
//   more frames than it was asked for, or fewer without the channel having ended;
// - the decoder reports a negative length for the music (musicfile.cpp sizes its check on it).

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicdecoder.h"
#include "audio/mix/spatialdsp.h"
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The last bytes of the input choose how it is played and the scene it starts from. They are also
// part of the music: the decoder gets the input whole, so a seed plays as it is.
//   byte 0: bit 0 loop, bit 1 rewind before the second part, bits 2-3 the sample rate
//   bytes 1-8: speakers' and listener's orientations, distance and bearing, 16 bits each
constexpr std::size_t kParameterBytes = 9;

// Rates an output device may grant; the channel decodes at the device's rate.
constexpr std::array<int, 4> kSampleRates{44100, 48000, 22050, 96000};

// How much is rendered first: half a second; music shorter than kShortMusicSeconds to its end and
// kPastEndSeconds beyond, so that its end is played too. Then a little more, after a rewind if the
// input asks for one.
constexpr double kFirstSeconds = 0.5;
constexpr double kShortMusicSeconds = 2.5;
constexpr double kPastEndSeconds = 0.25;
constexpr double kSecondSeconds = 0.1;
constexpr std::size_t kMaxBlockFrames = 4096;

// Written over each block before it is decoded: a frame that Decode leaves as it was shows up.
constexpr float kUnwritten = 0.5f;

constexpr double kMaxDistance = 23.0; // sprites in the window are never this far apart

// No stage of the mix raises the level by much: orientation halves it, distance at most multiplies
// it by 8/3 (width and level at the nearest distance), bearing at most doubles it. 3 leaves room
// for rounding.
constexpr float kMaxMixGain = 3.0f;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_music: %s\n", what);
    std::abort();
}

// Maps 16 bits onto [0, limit): every value the window can produce, and 0 itself.
float Scaled(unsigned bits16, double limit)
{
    return static_cast<float>(bits16 * limit / 65536.0);
}

unsigned Bits16(const std::uint8_t* at)
{
    return static_cast<unsigned>(at[0]) | static_cast<unsigned>(at[1]) << 8;
}

struct Options {
    bool loop = false;
    bool rewind = false;
    int sampleRate = kSampleRates[0];
    float srcRot = 0.0f;
    float camRot = 0.0f;
    float distance = 0.0f;
    float relAngle = 0.0f;
};

Options ReadOptions(const std::uint8_t* data, std::size_t size)
{
    Options options;
    if (size < kParameterBytes)
        return options;
    const std::uint8_t* p = data + size - kParameterBytes;
    options.loop = p[0] & 1;
    options.rewind = p[0] & 2;
    options.sampleRate = kSampleRates[(p[0] >> 2) & 3];
    options.srcRot = Scaled(Bits16(p + 1), 360.0);
    options.camRot = Scaled(Bits16(p + 3), 360.0);
    options.distance = Scaled(Bits16(p + 5), kMaxDistance);
    options.relAngle = Scaled(Bits16(p + 7), 360.0);
    return options;
}

// FNV-1a over the whole input.
std::uint32_t Fingerprint(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// Block sizes and the scenes of later blocks. Seeded from the whole input, so that a change
// anywhere in the module also tries other blocks and other scenes: the few bytes at the end are
// seldom what a mutation touches.
class Generator {
public:
    explicit Generator(std::uint32_t seed)
        : state_(seed | 1u)
    {
    }

    std::uint32_t Next() // xorshift32
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    unsigned Below(unsigned n) { return Next() % n; }
    float Uniform(double limit) { return Scaled(Next() >> 16, limit); }

    // From 1 to kMaxBlockFrames, spread over their magnitudes so that tiny blocks come up as
    // often as large ones.
    std::size_t BlockFrames() { return 1 + ((Next() % kMaxBlockFrames) >> Below(12)); }

    // Often one of the angles where the mix changes course.
    float Angle() { return Below(8) == 0 ? 90.0f * static_cast<float>(Below(4)) : Uniform(360.0); }

    float Distance()
    {
        switch (Below(8)) {
        case 0:
            return 0.0f; // the sprites on top of each other
        case 1:
            return Uniform(kNearestDistance);
        default:
            return Uniform(kMaxDistance);
        }
    }

private:
    std::uint32_t state_;
};

// Moves the sprites as a drag in the window does between two blocks.
void MoveSprites(Scene& scene, Generator& generator)
{
    Store(scene.SrcRot, generator.Angle());
    Store(scene.CamRot, generator.Angle());
    Store(scene.Distance, generator.Distance());
    Store(scene.RelAngle, generator.Angle());
}

// The decoded block's samples, checked; the loudest.
float CheckDecoded(const float* samples, std::size_t count)
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]))
            Fail("the decoder produced a sample that is not finite");
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

void CheckMixed(const float* samples, std::size_t count, float decodedPeak)
{
    const float limit = kMaxMixGain * decodedPeak;
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]))
            Fail("the mix produced a sample that is not finite");
        if (std::fabs(samples[i]) > limit)
            Fail("the mix made a block much louder than the decoder's");
    }
}

void RenderFrames(MusicChannel& music, Scene& scene, double seconds, int sampleRate, Generator& generator)
{
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> block(2 * kMaxBlockFrames);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(generator.BlockFrames(), frames - done);
        if (done > 0 && generator.Below(2) == 0)
            MoveSprites(scene, generator);
        const auto end = block.begin() + 2 * static_cast<std::ptrdiff_t>(count);
        std::fill(block.begin(), end, kUnwritten);
        const std::size_t decoded = music.Decode(block.data(), count);
        if (decoded > count)
            Fail("Decode reports more frames than it was asked for");
        if (decoded < count && !music.Ended())
            Fail("Decode fell short of the frames asked for, yet the channel has not ended");
        const auto silence = block.begin() + 2 * static_cast<std::ptrdiff_t>(decoded);
        if (std::any_of(silence, end, [](float sample) { return sample != 0.0f; }))
            Fail("frames past the end of the music are not silent");
        const float peak = CheckDecoded(block.data(), 2 * count);
        SpatialDSP(0, 0, block.data(), static_cast<std::uint32_t>(2 * count * sizeof(float)), &scene);
        CheckMixed(block.data(), 2 * count, peak);
        done += count;
    }
}

} // namespace

// The decoders are a module that the program opens with the first music (audio/decode/
// decodersmodule.h): opened here, before the fuzzing starts, libFuzzer counts its coverage from the
// first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ModuleProbeBytes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Options options = ReadOptions(data, size);
    auto music = MusicChannel::Load(data, size, options.sampleRate, 1);
    if (!music)
        return 0;

    const double duration = music->DurationSeconds();
    if (duration < 0.0)
        Fail("the decoder reports a negative length for the music");
    static_cast<void>(music->Title()); // as the window's title reads it; the sanitizers watch

    Scene scene;
    Store(scene.SrcRot, options.srcRot);
    Store(scene.CamRot, options.camRot);
    Store(scene.Distance, options.distance);
    Store(scene.RelAngle, options.relAngle);

    music->SetLoop(options.loop);

    Generator generator(Fingerprint(data, size));
    const double firstSeconds =
        duration < kShortMusicSeconds ? std::max(kFirstSeconds, duration + kPastEndSeconds) : kFirstSeconds;
    RenderFrames(*music, scene, firstSeconds, options.sampleRate, generator);
    if (options.rewind)
        music->Rewind();
    RenderFrames(*music, scene, kSecondSeconds, options.sampleRate, generator);
    return 0;
}
