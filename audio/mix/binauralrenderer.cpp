// The binaural module: OpenAL Soft rendering the binaural model into our own buffers, behind
// BinauralMix (binauralmix.h, binauralrenderer.h).

#include "audio/mix/binauralrenderer.h"

#include "audio/common/samplesanitiser.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

// Why the samples go through a looping buffer, and not through OpenAL's buffer queue, as OpenAL
// Soft 1.19 behaves:
// - A queued source that plays its last queued frame stops. Queueing one block and rendering as
//   many frames stops the source at the end of every block; playing it again starts its HRTF
//   filters afresh and drops the tail of the block before, which clicks.
// - Keeping a block queued ahead avoids that but delays the sound by a block, and every
//   alSourceQueueBuffers allocates a list entry.
// A looping buffer that each block overwrites where the source is about to read, with
// alBufferSubDataSOFT (which 1.19 exports and no longer lists among its extensions, and which
// writes into the buffer's storage without reallocating it, also while it plays), keeps the source
// playing from the first block to the last, without a delay and without allocating. The source
// reads at the pace of the renders: at the same rate as the device, one frame of the buffer per
// frame rendered, copied without resampling, so the frames that a render plays are the frames
// written just before it.

namespace {

// Frames of the looping buffers, and the most that one render writes and plays.
constexpr int kRingFrames = 1024;

// How the construction warms OpenAL up: a few renders of silence, through two placements, so that
// its lists of free property records hold all that a block's update takes.
constexpr int kWarmUpBlocks = 4;
constexpr int kWarmUpFrames = 64;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(kBinauralUnavailable + what);
}

const char* HrtfStatusName(ALCint status)
{
    switch (status) {
    case ALC_HRTF_DISABLED_SOFT:
        return "HRTF disabled";
    case ALC_HRTF_DENIED_SOFT:
        return "HRTF denied by the configuration";
    case ALC_HRTF_REQUIRED_SOFT:
        return "HRTF required by the configuration";
    case ALC_HRTF_HEADPHONES_DETECTED_SOFT:
        return "HRTF on for headphones";
    case ALC_HRTF_UNSUPPORTED_FORMAT_SOFT:
        return "no HRTF data for this rate or format";
    default:
        return "unknown HRTF status";
    }
}

// Makes `context` the calling thread's own current context and gives back the one it replaces
// when it goes.
class ThreadContext {
public:
    explicit ThreadContext(ALCcontext* context)
        : previous_(alcGetThreadContext())
    {
        alcSetThreadContext(context);
    }
    ~ThreadContext() { alcSetThreadContext(previous_); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    ALCcontext* previous_;
};

// OpenAL Soft's objects for one mix, closed by its destructor also when the renderer's
// construction fails half-way.
struct Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    std::array<ALuint, 2> sources{}; // left channel, right channel
    std::array<ALuint, 2> buffers{};
    std::string hrtfName;

    // Allocated once: the block's channels on their way into the buffers, and the ears' frames.
    std::vector<float> left = std::vector<float>(kRingFrames);
    std::vector<float> right = std::vector<float>(kRingFrames);
    std::vector<float> ears = std::vector<float>(2 * kRingFrames);

    int writeFrame = 0; // where the sources read next, in frames into the looping buffers
    bool playing = false;
    bool placed = false;
    BinauralPlacement placement{};

    ~Device()
    {
        if (context) {
            {
                const ThreadContext current(context);
                if (sources[0]) {
                    alSourceStopv(2, sources.data());
                    alDeleteSources(2, sources.data());
                }
                if (buffers[0])
                    alDeleteBuffers(2, buffers.data());
            }
            alcDestroyContext(context);
        }
        if (device)
            alcCloseDevice(device);
    }

    void Place(const BinauralPlacement& next)
    {
        if (placed && next == placement)
            return;
        const ModelVector& at = next.listenerFacing;
        const std::array<ALfloat, 6> orientation{at.x, at.y, at.z, 0.0f, 1.0f, 0.0f};
        const ModelVector& facing = next.speakersFacing;
        const std::array<ALfloat, 3> direction{facing.x, facing.y, facing.z};

        // One update: the block is rendered with all of the new places or none of them.
        alDeferUpdatesSOFT();
        alListenerfv(AL_ORIENTATION, orientation.data());
        const ModelVector* positions[2] = {&next.leftSpeaker, &next.rightSpeaker};
        for (int i = 0; i < 2; ++i) {
            const std::array<ALfloat, 3> position{positions[i]->x, positions[i]->y, positions[i]->z};
            alSourcefv(sources[i], AL_POSITION, position.data());
            alSourcefv(sources[i], AL_DIRECTION, direction.data());
        }
        alProcessUpdatesSOFT();
        placement = next;
        placed = true;
    }

    // Writes `count` frames (at most kRingFrames) where the sources read next, from `left` and
    // `right`, and renders as many.
    void Play(int count, float* out)
    {
        const int first = std::min(count, kRingFrames - writeFrame);
        const int rest = count - first;
        const float* channels[2] = {left.data(), right.data()};
        for (int i = 0; i < 2; ++i) {
            alBufferSubDataSOFT(buffers[i], AL_FORMAT_MONO_FLOAT32, channels[i],
                                writeFrame * static_cast<int>(sizeof(float)),
                                first * static_cast<int>(sizeof(float)));
            if (rest > 0)
                alBufferSubDataSOFT(buffers[i], AL_FORMAT_MONO_FLOAT32, channels[i] + first, 0,
                                    rest * static_cast<int>(sizeof(float)));
        }
        writeFrame = (writeFrame + count) % kRingFrames;
        alcRenderSamplesSOFT(device, out, count);
    }

    // Starts the sources afresh at the next render, at the start of the buffers: OpenAL Soft
    // forgets what its filters held.
    void Restart()
    {
        alSourceStopv(2, sources.data());
        alSourceRewindv(2, sources.data());
        playing = false;
        writeFrame = 0;
    }
};

class OpenAlRenderer final : public BinauralRenderer {
public:
    explicit OpenAlRenderer(int sampleRate);
    OpenAlRenderer(const OpenAlRenderer&) = delete;
    OpenAlRenderer& operator=(const OpenAlRenderer&) = delete;

    const std::string& HrtfName() const override { return device_.hrtfName; }
    void Render(const BinauralPlacement& placement, float* frames, std::size_t count) override;

private:
    Device device_;
};

OpenAlRenderer::OpenAlRenderer(int sampleRate)
{
    Device& d = device_;
    d.device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!d.device)
        Fail("OpenAL Soft cannot open a loopback device");
    if (!alcIsRenderFormatSupportedSOFT(d.device, sampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
        Fail("OpenAL Soft cannot render float stereo at " + std::to_string(sampleRate) + " Hz");

    const std::array<ALCint, 11> attributes{ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                            ALC_FLOAT_SOFT, ALC_FREQUENCY, sampleRate, ALC_HRTF_SOFT,
                                            ALC_TRUE,
                                            // Linear all the way: no limiter on the ears' samples.
                                            ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    d.context = alcCreateContext(d.device, attributes.data());
    if (!d.context)
        Fail("OpenAL Soft cannot create a context on its loopback device");

    ALCint status = ALC_HRTF_DISABLED_SOFT;
    alcGetIntegerv(d.device, ALC_HRTF_STATUS_SOFT, 1, &status);
    if (status != ALC_HRTF_ENABLED_SOFT)
        Fail(HrtfStatusName(status));
    if (const ALCchar* name = alcGetString(d.device, ALC_HRTF_SPECIFIER_SOFT))
        d.hrtfName = name;

    const ThreadContext current(d.context);
    alGetError();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alGenBuffers(2, d.buffers.data());
    alGenSources(2, d.sources.data());
    if (alGetError() != AL_NO_ERROR)
        Fail("OpenAL Soft cannot create its sources");

    const std::vector<float> silence(kRingFrames, 0.0f);
    for (int i = 0; i < 2; ++i) {
        alBufferData(d.buffers[i], AL_FORMAT_MONO_FLOAT32, silence.data(),
                     kRingFrames * static_cast<int>(sizeof(float)), sampleRate);
        const ALuint source = d.sources[i];
        alSourcei(source, AL_BUFFER, static_cast<ALint>(d.buffers[i]));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcef(source, AL_REFERENCE_DISTANCE, kReferenceDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, kRolloffFactor);
        alSourcef(source, AL_CONE_INNER_ANGLE, kConeInnerAngle);
        alSourcef(source, AL_CONE_OUTER_ANGLE, kConeOuterAngle);
        alSourcef(source, AL_CONE_OUTER_GAIN, kConeOuterGain);
        alSourcef(source, AL_CONE_OUTER_GAINHF, kConeOuterGainHf);
    }
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        Fail(std::string("OpenAL Soft refuses the sources' settings: ") + alGetString(error));

    std::vector<float> block(2 * kWarmUpFrames, 0.0f);
    for (int i = 0; i < kWarmUpBlocks; ++i)
        Render(PlaceBinauralScene(static_cast<float>(90 * i), 0.0f, 5.0f, 0.0f), block.data(), kWarmUpFrames);
    // Back to the start: the first block plays from the start of the buffers, and OpenAL starts
    // the sources at that block's places rather than moving them there from the warm-up's during
    // the block.
    alSourceRewindv(2, d.sources.data());
    d.playing = false;
    d.placed = false;
    d.writeFrame = 0;
    if (const ALenum error = alGetError(); error != AL_NO_ERROR)
        Fail(std::string("OpenAL Soft fails to render: ") + alGetString(error));
}

void OpenAlRenderer::Render(const BinauralPlacement& placement, float* frames, std::size_t count)
{
    if (count == 0)
        return;
    Device& d = device_;
    // The context is the rendering thread's own for the block, not the process's: another mix may
    // render on another thread, and the thread keeps no hold on it once the block is done.
    const ThreadContext current(d.context);
    d.Place(placement);
    if (!d.playing) {
        alSourcePlayv(2, d.sources.data());
        d.playing = true;
    }

    // The block's bytes are read and written with memcpy: the audio layer promises no alignment.
    auto* bytes = reinterpret_cast<unsigned char*>(frames);
    for (std::size_t done = 0; done < count;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(kRingFrames, count - done));
        unsigned char* at = bytes + done * 2 * sizeof(float);
        for (int i = 0; i < chunk; ++i) {
            std::memcpy(&d.left[i], at + (2 * i) * sizeof(float), sizeof(float));
            std::memcpy(&d.right[i], at + (2 * i + 1) * sizeof(float), sizeof(float));
        }
        // OpenAL Soft's filters keep what they are fed: a sample that is not a number would stay
        // in them for as long as the sources play.
        SilenceNonFiniteSamples(d.left.data(), static_cast<std::size_t>(chunk));
        SilenceNonFiniteSamples(d.right.data(), static_cast<std::size_t>(chunk));
        d.Play(chunk, d.ears.data());
        // Finite samples may still add up past a float's range. Should the ears' samples not be
        // numbers, the chunk is silence and the sources start afresh with the next one.
        const std::size_t samples = 2 * static_cast<std::size_t>(chunk);
        if (SilenceNonFiniteSamples(d.ears.data(), samples) > 0) {
            std::fill_n(d.ears.data(), samples, 0.0f);
            d.Restart();
            if (done + static_cast<std::size_t>(chunk) < count) {
                alSourcePlayv(2, d.sources.data());
                d.playing = true;
            }
        }
        std::memcpy(at, d.ears.data(), 2 * sizeof(float) * static_cast<std::size_t>(chunk));
        done += static_cast<std::size_t>(chunk);
    }
}

std::unique_ptr<BinauralRenderer> Open(int sampleRate)
{
    return std::make_unique<OpenAlRenderer>(sampleRate);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const BinauralFunctions* VortelleBinauralFunctions()
{
    static const BinauralFunctions functions{&Open};
    return &functions;
}
static_assert(std::is_same_v<decltype(&VortelleBinauralFunctions), BinauralEntry>);
