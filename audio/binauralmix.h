#pragma once

// The binaural mix: the scene heard through a physical model, two loudspeakers and a listener's
// head, rendered by OpenAL Soft with its HRTF. It stands beside SpatialDSP (audio/spatialdsp.h),
// which stays the program's own mix, exact to the bit; this one is for hearing what that simple
// model gets right and what it misses.
//
// The model, from the scene's four values alone (scene/scene.h):
// - Axes: OpenAL's, with the screen seen from above. Screen right is +x, screen down is +z, so
//   straight up on the screen is -z, and +y points out of the screen, up for the listener's head.
//   One metre is 20 pixels, as the distance label says; Distance is already in metres.
// - Angles keep the program's convention: degrees counter-clockwise on the screen, 0 straight up.
//   The direction of angle a is (-sin a, 0, -cos a) (ScreenDirection).
// - The listener is at the origin and faces CamRot; its head's up is +y.
// - The speaker pair's centre is Distance metres away in the direction RelAngle + CamRot. That is
//   where MeasureScene (scene/measure.h) found it: the bearing it measures is the direction of the
//   speakers from the listener, less CamRot. No value beyond the four is needed.
// - The pair faces SrcRot (its sprite faces up at 0). Its two speakers are kSpeakerSpacing apart
//   across the centre, on the line across the way it faces. The left channel plays from the
//   speaker on the left of someone in front of the pair facing it, that is on the pair's own
//   right; the right channel from the other. This is the routing the exact mix implies: it passes
//   the channels straight through when the listener faces the front of the pair (CamRot - SrcRot =
//   180) and exchanges them when the listener stands behind it, facing the way it faces, as in the
//   window's stored layout.
// - Each speaker radiates forward more than backward: an OpenAL sound cone along SrcRot, full
//   level within kConeInnerAngle, kConeOuterGain (and kConeOuterGainHf on the highs) beyond
//   kConeOuterAngle, between them a linear blend.
// - Level falls with each speaker's own distance as OpenAL's AL_INVERSE_DISTANCE_CLAMPED model
//   with kReferenceDistance and kRolloffFactor: gain 1 up to 1 metre, 1/d beyond, 6 dB quieter per
//   doubling. There is no air absorption, no Doppler shift and no room.
//
// How playback uses it (audio/playback.cpp, audio/mixswitch.h):
// - The playback's thread, which drives the audio layer, constructs one BinauralMix before the
//   music plays and destroys it after the device is closed (AudioFree): construction loads the
//   HRTF data and allocates; teardown frees.
// - The audio thread renders, through the mix switch, the mixing stage of the layer's mixer. Each
//   block it reads the scene's four values once, as SpatialDSP does, allocates nothing, and costs a
//   fraction of the period (bench/bench_binaural.cpp). It takes OpenAL Soft's own locks: those of
//   its device and context, which no other thread uses, and for a moment its process-wide list
//   lock, which another thread holds only while it opens or closes an OpenAL device or context: do
//   not construct or destroy another BinauralMix while one renders.
// - To switch while the music plays (audio/mixcrossfade.h): for the blocks of the fade the switch
//   reads the scene once, renders both mixes, each from its own copy of the decoded block, and
//   blends them with the raised-cosine ramp of CrossFadeFrames over kCrossFadeFrames (20 ms). The
//   mix that fades in may have been idle; its first frames carry its last block's tail and its last
//   places, and OpenAL moves the sources from there within the block, but the ramp starts them at
//   gain 0. The window thread asks for the switch through an atomic that the audio thread reads
//   once a block.
// - BinauralDSP is the same mix as a DSP callback (audio/audiolayer.h) whose `user` is a
//   BinauralDspUser: attached in SpatialDSP's place it makes the music binaural. Rendering to a
//   file (audio/wavexport.cpp) uses it on the file's blocks, with a scene set from the job's places
//   and angles as for the exact mix.
// - In a ThreadSanitizer build, a test that creates a BinauralMix needs the suppression that
//   tests/support/openalsuppression.h explains (OpenAL's own event thread).

#include "audio/audiolayer.h"
#include "audio/audiosettings.h"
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
    const float camRot = Load(scene.CamRot);
    const float srcRot = Load(scene.SrcRot);
    const float distance = Load(scene.Distance);
    const float relAngle = Load(scene.RelAngle);
    return PlaceBinauralScene(camRot, srcRot, distance, relAngle);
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

// What BinauralDSP's `user` points to.
struct BinauralDspUser {
    const Scene* scene;
    BinauralMix* mix;
};

// The DSP callback of the binaural mix (audio/audiolayer.h): rewrites the block of stereo float
// frames in place, from the scene read once. Bytes after the last whole frame stay as they are.
void BinauralDSP(AudioHandle dsp, AudioHandle channel, void* buffer, std::uint32_t length, void* user);
