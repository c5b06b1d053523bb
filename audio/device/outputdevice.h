#pragma once

#include <cstddef>
#include <memory>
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
// already. It sets that variable, so it must be called before the program starts any thread.
void AskSoundServerForLatency(int milliseconds);

// The output devices that the sound system lists now, by name; none without a sound system.
std::vector<std::string> ListSdlOutputs();

// A device that renders a block every period on a thread of its own, as a sound card would take
// them, and drops the sound.
std::unique_ptr<OutputDevice> OpenSilentOutput(int sampleRate, int periodFrames, BlockSource& source);
