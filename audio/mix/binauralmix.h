#pragma once

// The binaural mix: the scene heard through a physical model, two loudspeakers and a listener's
// head, rendered by OpenAL Soft with its HRTF. It stands beside SpatialDSP (audio/mix/spatialdsp.h),
// which stays the program's own mix, exact to the bit; this one is for hearing what that simple
// model gets right and what it misses. The model (axes, angles, where the speakers stand and which
// channel each plays, their cones, the fall of level with distance) is in docs/architecture.md
// ("The binaural model"); it needs no value beyond the scene's four.
//
// Playback reaches it through the mix switch (audio/mix/mixswitch.h). The window thread makes one
// BinauralMix at the first B, when the binaural mix is first asked for (construction loads OpenAL
// Soft and its HRTF data and allocates; neither is loaded before), and it is freed with the playback,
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
#include "audio/mix/binauralplacement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class BinauralRenderer;

// OpenAL Soft rendering the model into our own buffers, through a loopback device at our rate:
// no sound card is involved. Each channel of the block feeds one mono source, which plays a
// looping buffer that every block writes its samples into just ahead of the render, so the source
// never runs dry, never restarts and adds no delay: frame i of the output is the ears' signal at
// the time of frame i of the input (the HRTF's own few samples of sound travel aside).
//
// OpenAL Soft is reached through a module of the program's own (binauralrenderer.h), opened by
// the first construction, so that the library is not loaded before it is needed.
//
// Not thread-safe: one thread at a time renders. Construction and destruction allocate; Render,
// after the construction's own warm-up, does not.
class BinauralMix {
public:
    // Opens the loopback device with HRTF at `sampleRate`. Throws std::runtime_error when OpenAL
    // Soft cannot render binaurally here (no HRTF data for the rate, a missing extension, the
    // module missing).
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
    std::unique_ptr<BinauralRenderer> renderer_; // OpenAL Soft's side, in the binaural module
};

// The loopback device renders into our buffers and needs none of OpenAL Soft's own output
// backends; left to itself, the library starts each of them on its first call, the PulseAudio one
// among them, beside the program's own connections to the sound server. This tells it, through
// its environment variable ALSOFT_DRIVERS, to start none (a user's own setting stands). Call it
// before any thread starts: glibc's setenv is not safe while another thread may read the
// environment. The program does so first thing in main; without it the mix works as well.
void KeepOpenAlOffTheSoundServer();
