#pragma once

#include "audio/common/dspcallback.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OutputStage;
struct MusicSource;

// Our audio layer: one looping music, mixed and played on an output device
// (audio/device/outputdevice.h). These calls are the operations that playback starts and ends the music
// with; the layer holds what they set up in one place of its own.
//
// The calls are made by one thread at a time, the driving thread (the window's Playback drives the
// layer from a thread of its own). Once the music plays, a decoding thread of the layer's decodes
// it ahead (audio/engine/musicqueue.h), and the audio thread mixes each block as the device takes
// it (audio/engine/blockpipeline.h). The calls that
// change the music's decoding make the decoding thread wait; those that change what the audio
// thread uses take the device's lock, which the audio thread holds while it renders a block.

class MixSwitch;

// The device number of the silent output, which plays nothing at the pace of a real device.
inline constexpr int kSilentOutputDevice = -1;

// Sets the layer up to play on output device `device` (kDefaultOutputDevice, a listed device, or
// kSilentOutputDevice) at the given rate, stereo, paused until something plays. The default device
// need not be there yet: without one the layer works as with one, in silence, and AudioService
// opens it once it appears. False when a listed device is not there now (or no sound system
// lists it), for a number that is no device's, for a rate that is not positive, and when the layer
// is already initialised.
bool AudioInit(int device, int sampleRate);

// Loads a tracker module or an audio file (audio/decode/musicdecoder.h) from memory as the music, in
// stereo at the output rate, in place of any music loaded before, with or without an output
// device. The bytes are not needed once the call returns. Returns 0 when the layer is not
// initialised or the bytes are neither a module nor an audio file that the decoder plays.
AudioHandle AudioLoadMusic(const void* data, std::size_t size);
// The same for a source (audio/decode/musicdecoder.h): an audio file in it is read as the music plays, on
// the decoding thread.
AudioHandle AudioLoadMusic(const MusicSource& source);

// Sets whether the music starts again from its beginning when it reaches its end. Once the music
// plays, this holds for the music decoded from then on, which is heard up to
// MusicQueue::kAheadFrames later (audio/engine/musicqueue.h). False for a handle that is not the music's.
bool AudioSetLoop(AudioHandle music, bool loop);

// Sets the mix that each block of the music goes through: the mix switch (audio/mix/mixswitch.h),
// exact or binaural, or none (nullptr: the music as decoded). It must stay there until AudioFree
// or until it is replaced. False for a handle that is not the music's.
bool AudioSetMix(AudioHandle music, MixSwitch* mix);

// The music's decoded samples that played as silence so far (audio/common/samplesanitiser.h): not
// numbers, or far beyond full scale. 0 without music.
std::uint64_t AudioBadSamples();

// Any thread, without a lock: the frames of the music mixed since it was loaded or started again
// from its beginning, 0 without music (MixTiming::musicFrames, audio/engine/blockpipeline.h), that is the
// frame of the music at which a change of the scene made now is heard, within one block. Paused, it stands
// still.
std::uint64_t AudioMusicFrames();

// Starts (or resumes) the music; with restart, from its beginning. False for a handle that is not
// the music's.
bool AudioPlay(AudioHandle music, bool restart);

// Stops the output: the music is no longer rendered. Harmless when nothing was initialised.
void AudioStop();

// Closes the output and frees the music. Once it returns, the audio thread mixes nothing more.
// Harmless when nothing was initialised.
void AudioFree();

// Whether the initialised layer is without an output device: none was there yet, or it has gone
// away (unplugged, its sound server stopped).
bool AudioOutputLost();

// To be called regularly: opens the output once there is a device again, or for the first time.
// The music goes on from where it was.
void AudioService();

// What the device granted: frames per period of the callback, and the rate. Zero when there is no
// device.
struct AudioOutputInfo {
    int sampleRate;
    int periodFrames;
};
AudioOutputInfo AudioGetOutputInfo();

// How long the device's callback took since the last AudioInit: the number of blocks rendered,
// the longest time one of them took, on the clock and in the audio thread's processor time (the
// clock also counts the time the thread waited while other programs ran), how many took more
// than a quarter of their period in processor time, and how many blocks found the decoding
// thread late, with the frames of them that played silence for it; and of the blocks that the
// binaural mix was heard in, their number and the longest time one took. Kept after AudioFree,
// for a report at the end.
struct AudioTiming {
    std::uint64_t blocks;
    double longestMs;
    double longestCpuMs;
    std::uint64_t blocksOverQuarterPeriod;
    std::uint64_t decoderUnderruns;
    std::uint64_t decoderUnderrunFrames;
    std::uint64_t binauralBlocks;
    double longestBinauralMs;
    double longestBinauralCpuMs;
    int periodFrames;
    int sampleRate;
};
AudioTiming AudioGetTiming();

// The output devices that the sound system lists now, by name. Device number
// kDefaultOutputDevice + 1 + i is the i-th; AudioInit opens it by its name, and opens the same
// device by that name again after a loss. Empty without a sound system.
std::vector<std::string> AudioListOutputDevices();
// The number of the listed device of that name; 0 (no device's number) when none is listed.
int AudioFindOutputDevice(const std::string& name);

// What happens after the mix (audio/mix/outputstage.h): the master volume, the pause and the level
// meters, the same for every music and device from the program's start to its end. Unlike the
// calls above, its own calls may be made from any thread at any time.
OutputStage& AudioOutputStage();
