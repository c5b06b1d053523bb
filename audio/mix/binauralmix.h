#pragma once

// The binaural mix: the scene heard through a physical model, two loudspeakers and a listener's
// head, rendered by OpenAL Soft with its HRTF. It stands beside SpatialDSP (audio/mix/spatialdsp.h),
// which stays the program's own mix, exact to the bit; this one is for hearing what that simple
// model gets right and what it misses. The model (axes, angles, where the speakers stand and which
// channel each plays, their cones, the fall of level with distance) is in docs/architecture.md
// ("The binaural model"); it needs no value beyond the scene's four.
//
// Playback reaches it through the mix switch (audio/mix/mixswitch.h). The window thread makes one
// BinauralMix at the first B, when the binaural mix is first asked for (construction loads the
// HRTF data and allocates; OpenAL Soft is not started before), and it is freed with the playback,
// after the device is closed. The audio thread renders it; each block reads the scene's four values
// once, allocates nothing and costs a fraction of the period (bench/bench_binaural.cpp). It takes
// OpenAL Soft's own locks, among them for a moment its process-wide list lock, which another thread
// holds only while it opens or closes an OpenAL device or context: do not construct or destroy
// another BinauralMix while one renders. A render to a file takes the same road, through a mix switch
// of its own on the thread that renders (export/wavexport.h).
//
// In a ThreadSanitizer build, a test that creates a BinauralMix needs the suppression that
// tests/support/openalsuppression.h explains (OpenAL's own event thread).

#include "audio/common/audiosettings.h"
#include "scene/scene.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The speakers' centres are this far apart: the pair's sprite is 48 pixels wide.
inline constexpr float kSpeakerSpacing = 48.0f / 20.0f;

// The speakers' sound cone, in OpenAL's terms: whole angles in degrees around the way the pair
// faces, and the gains beyond the outer angle (AL_CONE_OUTER_GAINHF is the gain at 5 kHz and up).
inline constexpr float kConeInnerAngle = 90.0f;
inline constexpr float kConeOuterAngle = 270.0f;
inline constexpr float kConeOuterGain = 0.5f;
inline constexpr float kConeOuterGainHf = 0.5f;

// The distance model's parameters, in metres.
inline constexpr float kReferenceDistance = 1.0f;
inline constexpr float kRolloffFactor = 1.0f;

// A position (metres) or a direction in the model's axes.
struct ModelVector {
    float x;
    float y;
    float z;

    bool operator==(const ModelVector&) const = default;
};

// The unit vector of a scene angle: degrees counter-clockwise on the screen, 0 straight up.
ModelVector ScreenDirection(float angle);

// Where the model puts the listener and the speakers for one block.
struct BinauralPlacement {
    ModelVector listenerFacing; // the listener is at the origin, its head's up is +y
    ModelVector leftSpeaker;    // where the left channel plays from
    ModelVector rightSpeaker;   // where the right channel plays from
    ModelVector speakersFacing; // the axis of both speakers' cones

    bool operator==(const BinauralPlacement&) const = default;
};

// The model's places from the scene's four values.
BinauralPlacement PlaceBinauralScene(float camRot, float srcRot, float distance, float relAngle);

// Reads each scene value exactly once, in the order TakeBlockMix reads them. A template so that the
// tests can hand it a scene that records its reads.
template <class SceneT> BinauralPlacement TakeBinauralPlacement(const SceneT& scene)
{
    const SceneValues values = ReadScene(scene);
    return PlaceBinauralScene(values.camRot, values.srcRot, values.distance, values.relAngle);
}

// OpenAL Soft rendering the model into our own buffers, through a loopback device at our rate:
// no sound card is involved. Each channel of the block feeds one mono source, which plays a
// looping buffer that every block writes its samples into just ahead of the render, so the source
// never runs dry, never restarts and adds no delay: frame i of the output is the ears' signal at
// the time of frame i of the input (the HRTF's own few samples of sound travel aside).
//
// Not thread-safe: one thread at a time renders. Construction and destruction allocate; Render,
// after the construction's own warm-up, does not.
class BinauralMix {
public:
    // Opens the loopback device with HRTF at `sampleRate`. Throws std::runtime_error when OpenAL
    // Soft cannot render binaurally here (no HRTF data for the rate, a missing extension).
    explicit BinauralMix(int sampleRate = kMusicSampleRate);
    ~BinauralMix();
    BinauralMix(const BinauralMix&) = delete;
    BinauralMix& operator=(const BinauralMix&) = delete;

    // The name of the HRTF data set that OpenAL Soft chose.
    const std::string& HrtfName() const;

    // Rewrites `count` interleaved stereo float frames in place: the left channel plays from the
    // left speaker, the right channel from the right one, and the frames become what the left and
    // the right ear hear. Reads the scene once, before any frame. A sample that is not a finite
    // number plays as silence; should the ears' samples ever not be numbers, that stretch of up to
    // 1024 frames is silence and the mix starts afresh after it, so what comes out is always
    // finite and nothing it was fed stays in it.
    template <class SceneT> void Render(const SceneT& scene, float* frames, std::size_t count)
    {
        Render(TakeBinauralPlacement(scene), frames, count);
    }
    void Render(const BinauralPlacement& placement, float* frames, std::size_t count);

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

// The loopback device renders into our buffers and needs none of OpenAL Soft's own output
// backends; left to itself, the library starts each of them on its first call, the PulseAudio one
// among them, beside the program's own connections to the sound server. This tells it, through
// its environment variable ALSOFT_DRIVERS, to start none (a user's own setting stands). Call it
// before any thread starts: glibc's setenv is not safe while another thread may read the
// environment. The program does so first thing in main; without it the mix works as well.
void KeepOpenAlOffTheSoundServer();
