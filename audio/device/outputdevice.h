#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The seam between the music and whatever plays it: an output device pulls blocks of interleaved
// stereo 32-bit float frames from a BlockSource on a thread of its own. Two devices exist: the
// system's sound output through SDL, and a silent one that pulls blocks at the same pace and
// discards them.

// What a device plays. RenderBlock runs on the device's thread, with the device's lock held; it
// must not block or call back into the device, and should not allocate.
class BlockSource {
public:
    virtual void RenderBlock(float* frames, std::size_t count) = 0;

protected:
    ~BlockSource() = default;
};

struct OutputFormat {
    int sampleRate = 0;
    int periodFrames = 0; // frames per block that the device asks for
};

// An open output device, paused until Resume. Every call is made on the window thread. Closing
// (destroying) it joins its thread: once the destructor returns, RenderBlock does not run again.
class OutputDevice {
public:
    virtual ~OutputDevice() = default;

    virtual OutputFormat Format() const = 0;

    // Pause returns once no block is being rendered; a paused device plays silence.
    virtual void Pause() = 0;
    virtual void Resume() = 0;

    // Whether the device has gone away since it was opened (unplugged, its sound server stopped).
    virtual bool Lost() const = 0;

    // Where the sound ran dry since the device was opened and a device opened again would keep
    // more ahead (audio/device/latencyladder.h): the steps up it would take to keep ahead through
    // the longest wait seen, within the steps left. 0 where it did not, and for a device that cannot
    // tell or grow.
    virtual int StepsBehind() const { return 0; }

    // Whether the device opened a step up may be opened while this one still plays, and this one
    // closed only then: the sound system and its connection stay up between the two, and the music
    // stops only from this device's end to the other's start. Not where closing a device ends every
    // stream of the program (SDL's pulseaudio driver), nor on a sound card that one device holds.
    virtual bool OpensBesideAnother() const { return false; }

    // Held around a change that RenderBlock must not see half done; RenderBlock runs with it held.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// Opens the output device named `device` (as ListSdlOutputs names it; empty for the system's
// default device) through SDL, at the given rate in stereo, asking for blocks of `periodFrames`.
// nullptr when there is no such device or no sound system.
std::unique_ptr<OutputDevice> OpenSdlOutput(const std::string& device, int sampleRate, int periodFrames,
                                            BlockSource& source);

// Asks the sound server (PulseAudio, or PipeWire through its PulseAudio server) to keep this many
// milliseconds of each stream of ours ahead of what is heard, unless PULSE_LATENCY_MSEC is set
// already. It puts that variable into the environment, so it must be called before the program
// starts any thread; a device opened a step up changes the variable's digits in place.
void AskSoundServerForLatency(int milliseconds);

// What the next SDL device opened keeps ahead of what is heard grows `steps` steps, as far as the
// top step (audio/device/latencyladder.h): for each, PulseAudio is asked for twice the latency, and
// on PipeWire's own protocol the period doubles (a device elsewhere, PipeWire's PulseAudio server
// among them, never falls behind). False at the top step. Called on the thread that opens the
// devices, before it opens the next.
bool GrowOutputLatency(int steps);

// How far the latency has grown, what the open device's sound server was asked to keep ahead (0
// where it is not asked, and keeps one period), and the callbacks that came later than what was
// kept ahead would last, in every SDL device opened so far.
struct OutputLatency {
    bool grows = false; // whether the open device keeps more ahead a step up (PulseAudio, PipeWire)
    int step = 0;
    int serverAskedMs = 0;
    std::uint64_t lateCallbacks = 0;
    std::optional<std::chrono::steady_clock::time_point> lastStepAt; // when the last step was taken
};
OutputLatency CurrentOutputLatency();

// The output devices that the sound system lists now, by name; none without a sound system.
std::vector<std::string> ListSdlOutputs();

// A device that renders a block every period on a thread of its own, as a sound card would take
// them, and drops the sound.
std::unique_ptr<OutputDevice> OpenSilentOutput(int sampleRate, int periodFrames, BlockSource& source);
