// Fuzzes the music's load-and-render path: any bytes go to MusicChannel::Load, and what loads is
// played through the spatial mixing callback the way the playback and --render play it, in blocks
// of changing size, with a scene and options taken from the input.
//
// Besides what the sanitizers catch, it stops (abort, which libFuzzer reports as a crash) when:
// - the decoder hands the chain a sample that is not finite;
// - the mix hands on a sample that is not finite or louder than kMaxMixGain times the loudest
//   sample of the block it was given;
// - the channel hands the DSP chain partial frames, or not exactly the frames it was asked for;
// - frames past the end of the music are not silent, or Render reports more than it was asked for,
//   or fewer without the channel having ended;
// - the decoder reports a negative length for the music (musicfile.cpp sizes its check on it).

#include "audio/musicchannel.h"
#include "audio/playback.h"
#include "audio/spatialdsp.h"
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

// The last bytes of the input choose how it is played. They are also part of the module: the
// decoder gets the input whole, so a seed module plays as it is.
//   byte 0: bit 0 loop, bit 1 rewind before the 16-bit part, bits 2-3 the sample rate
//   bytes 1-8: speakers' and listener's orientations, distance and bearing, 16 bits each
constexpr std::size_t kParameterBytes = 9;

// Rates an output device may grant; the channel decodes at the device's rate.
constexpr std::array<int, 4> kSampleRates{44100, 48000, 22050, 96000};

constexpr std::size_t kFloatFrames = 22050; // half a second at 44.1 kHz
constexpr std::size_t kPcm16Frames = 4410;
constexpr std::size_t kMaxBlockFrames = 4096;

// No stage of the mix raises the level by much: orientation halves it, distance at most multiplies
// it by 8/3 (width and level at the nearest distance), bearing at most doubles it. 3 leaves room
// for rounding.
constexpr float kMaxMixGain = 3.0f;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_music: %s\n", what);
    std::abort();
}

struct Options {
    bool loop = false;
    bool rewind = false;
    int sampleRate = kSampleRates[0];
    float srcRot = 0.0f;
    float camRot = 0.0f;
    float distance = 0.0f;
    float relAngle = 0.0f;
    std::uint32_t blockSeed = 1;
};

// Maps 16 bits onto [0, limit): every value the window can produce, and 0 itself.
float Scaled(const std::uint8_t* at, double limit)
{
    const unsigned value = static_cast<unsigned>(at[0]) | static_cast<unsigned>(at[1]) << 8;
    return static_cast<float>(value * limit / 65536.0);
}

Options ReadOptions(const std::uint8_t* data, std::size_t size)
{
    Options options;
    if (size < kParameterBytes)
        return options;
    const std::uint8_t* p = data + size - kParameterBytes;
    options.loop = p[0] & 1;
    options.rewind = p[0] & 2;
    options.sampleRate = kSampleRates[(p[0] >> 2) & 3];
    options.srcRot = Scaled(p + 1, 360.0);
    options.camRot = Scaled(p + 3, 360.0);
    options.distance = Scaled(p + 5, 23.0); // sprites in the window are never 23 apart
    options.relAngle = Scaled(p + 7, 360.0);
    for (std::size_t i = 0; i < kParameterBytes; ++i)
        options.blockSeed = options.blockSeed * 31u + p[i];
    return options;
}

// Block sizes from 1 to kMaxBlockFrames, spread over their magnitudes so that tiny blocks come up
// as often as large ones.
class BlockSizes {
public:
    explicit BlockSizes(std::uint32_t seed) : state_(seed | 1u) {}

    std::size_t Next()
    {
        const std::uint32_t r = Step();
        return 1 + ((r % kMaxBlockFrames) >> (Step() % 12));
    }

private:
    std::uint32_t Step() // xorshift32
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    std::uint32_t state_;
};

// What the two probes around the mix share with the loop that renders.
struct Probe {
    Scene scene;
    bool floatDsp = true;
    std::size_t bytesSeen = 0; // handed to the chain during the current Render call
    float blockPeak = 0.0f;    // of the block the mix is about to get
};

// Runs before the mix: checks the block's shape and, for float blocks, the decoder's samples.
void BeforeMix(AudioHandle, AudioHandle, void* buffer, std::uint32_t length, void* user)
{
    auto& probe = *static_cast<Probe*>(user);
    const std::uint32_t frameBytes = probe.floatDsp ? 2 * sizeof(float) : 2 * sizeof(std::int16_t);
    if (length == 0 || length % frameBytes != 0)
        Fail("the channel handed the DSP chain a block that is not whole frames");
    probe.bytesSeen += length;
    if (!probe.floatDsp)
        return;
    const auto* samples = static_cast<const float*>(buffer);
    float peak = 0.0f;
    for (std::size_t i = 0; i < length / sizeof(float); ++i) {
        if (!std::isfinite(samples[i]))
            Fail("the decoder produced a sample that is not finite");
        peak = std::max(peak, std::fabs(samples[i]));
    }
    probe.blockPeak = peak;
}

// Runs after the mix. In 16-bit mode the mix has read integer samples as float bit patterns:
// meaningless as sound, and the program never asks for it, but the callback must still come
// through any bits (NaN, infinities, denormals) without a fault, which the sanitizers watch.
void AfterMix(AudioHandle, AudioHandle, void* buffer, std::uint32_t length, void* user)
{
    const auto& probe = *static_cast<const Probe*>(user);
    if (!probe.floatDsp)
        return;
    const auto* samples = static_cast<const float*>(buffer);
    const float limit = kMaxMixGain * probe.blockPeak;
    for (std::size_t i = 0; i < length / sizeof(float); ++i) {
        if (!std::isfinite(samples[i]))
            Fail("the mix produced a sample that is not finite");
        if (std::fabs(samples[i]) > limit)
            Fail("the mix made a block much louder than the decoder's");
    }
}

void RenderFrames(MusicChannel& music, Probe& probe, std::size_t frames, bool floatDsp,
                  BlockSizes& sizes)
{
    std::vector<float> block(2 * kMaxBlockFrames);
    probe.floatDsp = floatDsp;
    const std::size_t frameBytes = floatDsp ? 2 * sizeof(float) : 2 * sizeof(std::int16_t);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(sizes.Next(), frames - done);
        probe.bytesSeen = 0;
        const std::size_t decoded = music.Render(block.data(), count, floatDsp);
        if (decoded > count)
            Fail("Render reports more frames than it was asked for");
        if (decoded < count && !music.Ended())
            Fail("Render fell short of the frames asked for, yet the channel has not ended");
        if (probe.bytesSeen != count * frameBytes)
            Fail("the DSP chain was not handed exactly the frames rendered");
        const auto silence = block.begin() + 2 * static_cast<std::ptrdiff_t>(decoded);
        const auto end = block.begin() + 2 * static_cast<std::ptrdiff_t>(count);
        if (std::any_of(silence, end, [](float sample) { return sample != 0.0f; }))
            Fail("frames past the end of the music are not silent");
        done += count;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Options options = ReadOptions(data, size);
    auto music = MusicChannel::Load(data, size, options.sampleRate, 1);
    if (!music)
        return 0;

    if (music->DurationSeconds() < 0.0)
        Fail("the decoder reports a negative length for the music");

    Probe probe;
    Store(probe.scene.SrcRot, options.srcRot);
    Store(probe.scene.CamRot, options.camRot);
    Store(probe.scene.Distance, options.distance);
    Store(probe.scene.RelAngle, options.relAngle);

    music->SetLoop(options.loop);
    music->AttachDsp(1, BeforeMix, &probe, kSpatialDspPriority + 1);
    music->AttachDsp(2, SpatialDSP, &probe.scene, kSpatialDspPriority);
    music->AttachDsp(3, AfterMix, &probe, kSpatialDspPriority - 1);

    BlockSizes sizes(options.blockSeed);
    RenderFrames(*music, probe, kFloatFrames, true, sizes);
    if (options.rewind)
        music->Rewind();
    RenderFrames(*music, probe, kPcm16Frames, false, sizes);
    return 0;
}
