#pragma once

#include "audio/audiolayer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace openmpt {
class module;
}

// One tracker module decoded to stereo 32-bit float frames, followed by its chain of DSP callbacks.
//
// Owned by one thread at a time: the window thread sets it up; once its output plays, only the
// audio thread touches it, except for changes that the audio layer makes under the device's lock.
class MusicChannel {
public:
    // nullptr when the bytes are not a module that the decoder reads.
    static std::unique_ptr<MusicChannel> Load(const void* data, std::size_t size, int sampleRate,
                                              AudioHandle handle);
    ~MusicChannel();

    MusicChannel(const MusicChannel&) = delete;
    MusicChannel& operator=(const MusicChannel&) = delete;

    AudioHandle Handle() const { return handle_; }

    // Whether the module starts again from its beginning when it reaches its end.
    void SetLoop(bool loop);
    void AttachDsp(AudioHandle dsp, AudioDspProc proc, void* user, int priority);
    void Rewind();

    // Decodes the next `frames` frames into `out` and hands them to the DSP chain: as 32-bit floats
    // when floatDsp is set, as signed 16-bit samples otherwise. Frames past the end of a module that
    // does not loop are silent. Returns the number of frames the module still had.
    // Takes no lock and allocates nothing of its own. The decoder allocates when a looping module
    // starts again: twice at each loop point of the built-in music, counted over three passes.
    std::size_t Render(float* out, std::size_t frames, bool floatDsp);

    bool Ended() const { return ended_; }
    double DurationSeconds() const;

private:
    struct Dsp {
        AudioHandle handle;
        AudioDspProc proc;
        void* user;
        int priority;
    };

    MusicChannel(std::unique_ptr<openmpt::module> module, int sampleRate, AudioHandle handle);
    void RunDsps(float* frames, std::size_t count, bool floatDsp);

    std::unique_ptr<openmpt::module> module_;
    int sampleRate_;
    AudioHandle handle_;
    std::vector<Dsp> dsps_;          // in the order they run
    std::vector<std::int16_t> pcm_;  // 16-bit copy of a chunk for DSPs that want integers
    bool ended_ = false;
};
