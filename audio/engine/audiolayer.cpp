// The layer's state: the music, the queue that decodes it ahead on a thread of its own, how it is
// mixed to the device (the BlockPipeline, which the audio thread renders), and the device, which
// AudioService opens again after a loss. The music and its queue outlive the device, so after a
// loss the music goes on from where it was.

#include "audio/engine/audiolayer.h"

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/device/outputdevice.h"
#include "audio/engine/blockpipeline.h"
#include "audio/engine/musicqueue.h"
#include "audio/mix/outputstage.h"

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace {

// Frames decoded before the music starts to play, so that the first blocks do not wait for the
// decoding thread: about 90 ms, several periods of any device.
constexpr std::size_t kStartFrames = 4096;

// The mixing's figures, and the period and rate they were taken at: kept after AudioFree, for a
// report at the end.
MixTiming g_timing;
std::atomic<int> g_timingPeriodFrames{0};
std::atomic<int> g_timingSampleRate{0};

// After the mix, for every music the program plays: the volume, the pause and the meters.
OutputStage g_stage;

struct Layer {
    bool initialised = false;
    int deviceNumber = 0;
    std::string deviceName; // what SDL opens: empty for the default device
    int sampleRate = 0;
    bool started = false; // whether the device should be running rather than paused
    AudioHandle nextHandle = 1;
    std::unique_ptr<MusicChannel> music;
    std::unique_ptr<MusicQueue> queue;
    std::unique_ptr<BlockPipeline> pipeline;
    std::unique_ptr<OutputDevice> device; // null while there is none
};

// The driving thread's; the audio thread renders its pipeline, the decoding thread fills its queue.
Layer g_layer;

// Held for a change that the audio thread must not see half done. Without a device there is no
// audio thread, and nothing to lock.
class DeviceLock {
public:
    DeviceLock()
        : device_(g_layer.device.get())
    {
        if (device_)
            device_->Lock();
    }
    ~DeviceLock()
    {
        if (device_)
            device_->Unlock();
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    OutputDevice* device_;
};

bool OpenDevice()
{
    BlockPipeline& pipeline = *g_layer.pipeline;
    g_layer.device = g_layer.deviceNumber == kSilentOutputDevice
                         ? OpenSilentOutput(g_layer.sampleRate, kPeriodFrames, pipeline)
                         : OpenSdlOutput(g_layer.deviceName, g_layer.sampleRate, kPeriodFrames, pipeline);
    if (!g_layer.device)
        return false;
    g_timingPeriodFrames.store(g_layer.device->Format().periodFrames, std::memory_order_relaxed);
    return true;
}

// Ends the threads first (the audio thread, then the decoding thread), then frees what they used.
void FreeLayer()
{
    g_layer.device.reset();
    g_layer.queue.reset();
    g_layer.pipeline.reset();
    g_layer.music.reset();
    g_layer = Layer{};
    g_timing.musicFrames.store(0, std::memory_order_relaxed); // no music, no clock
}

MusicChannel* Music(AudioHandle handle)
{
    MusicChannel* music = g_layer.music.get();
    return handle != 0 && music && music->Handle() == handle ? music : nullptr;
}

} // namespace

bool AudioInit(int device, int sampleRate)
{
    if (g_layer.initialised || sampleRate <= 0
        || (device != kSilentOutputDevice && device < kDefaultOutputDevice))
        return false;
    if (device > kDefaultOutputDevice) {
        const std::vector<std::string> listed = ListSdlOutputs();
        if (static_cast<std::size_t>(device - kDefaultOutputDevice - 1) >= listed.size())
            return false;
        g_layer.deviceName = listed[static_cast<std::size_t>(device - kDefaultOutputDevice - 1)];
    }
    g_layer.deviceNumber = device;
    g_layer.sampleRate = sampleRate;
    g_timing.Reset();
    g_timingPeriodFrames.store(0, std::memory_order_relaxed);
    g_timingSampleRate.store(sampleRate, std::memory_order_relaxed);
    g_layer.queue = std::make_unique<MusicQueue>();
    g_layer.pipeline = std::make_unique<BlockPipeline>(*g_layer.queue, g_timing);
    g_layer.pipeline->sampleRate = sampleRate;
    g_layer.pipeline->stage = &g_stage;
    // The default device may come later: AudioService looks for it. A device named by its number
    // must be there now.
    if (!OpenDevice() && device != kDefaultOutputDevice) {
        FreeLayer();
        return false;
    }
    g_layer.initialised = true;
    return true;
}

namespace {

// Makes `music` the music; 0 for none.
AudioHandle ReplaceMusic(std::unique_ptr<MusicChannel> music)
{
    if (!music)
        return 0;
    const AudioHandle handle = music->Handle();
    ++g_layer.nextHandle;
    {
        // Nothing is decoded ahead of the new music until it plays.
        MusicQueue::Hold hold(*g_layer.queue);
        const DeviceLock lock;
        hold.SetMusic(nullptr);
        hold.Clear();
        g_layer.pipeline->playing = false;
        g_timing.musicFrames.store(0, std::memory_order_relaxed);
        std::swap(g_layer.music, music);
    }
    return handle; // the music replaced, if any, is freed here, outside the locks
}

} // namespace

AudioHandle AudioLoadMusic(const void* data, std::size_t size)
{
    if (!g_layer.initialised)
        return 0;
    return ReplaceMusic(MusicChannel::Load(data, size, g_layer.sampleRate, g_layer.nextHandle));
}

AudioHandle AudioLoadMusic(const MusicSource& source)
{
    if (!g_layer.initialised)
        return 0;
    return ReplaceMusic(MusicChannel::Load(source, g_layer.sampleRate, g_layer.nextHandle));
}

bool AudioSetLoop(AudioHandle music, bool loop)
{
    MusicChannel* channel = Music(music);
    if (!channel)
        return false;
    const MusicQueue::Hold hold(*g_layer.queue);
    channel->SetLoop(loop);
    return true;
}

bool AudioSetMix(AudioHandle music, MixSwitch* mix)
{
    if (!Music(music))
        return false;
    const DeviceLock lock;
    g_layer.pipeline->mix = mix;
    return true;
}

std::uint64_t AudioMusicFrames()
{
    return g_timing.musicFrames.load(std::memory_order_relaxed);
}

std::uint64_t AudioBadSamples()
{
    return g_layer.music ? g_layer.music->BadSamples() : 0;
}

bool AudioPlay(AudioHandle music, bool restart)
{
    MusicChannel* channel = Music(music);
    if (!channel)
        return false;
    {
        MusicQueue::Hold hold(*g_layer.queue);
        if (restart) {
            const DeviceLock lock;
            g_layer.pipeline->playing = false;
            g_timing.musicFrames.store(0, std::memory_order_relaxed);
            channel->Rewind();
            hold.Clear();
        }
        hold.SetMusic(channel);
        hold.Fill(kStartFrames);
        const DeviceLock lock;
        g_layer.pipeline->playing = true;
    }
    g_layer.started = true;
    if (g_layer.device)
        g_layer.device->Resume();
    return true;
}

void AudioStop()
{
    g_layer.started = false;
    if (g_layer.device)
        g_layer.device->Pause();
}

void AudioFree()
{
    FreeLayer();
}

bool AudioOutputLost()
{
    return g_layer.initialised && (!g_layer.device || g_layer.device->Lost());
}

void AudioService()
{
    // Where the sound ran dry, the device is opened again keeping more ahead; the music goes on
    // from where it was, a few milliseconds later.
    if (g_layer.device && GrowOutputLatency(g_layer.device->StepsBehind())) {
        // The old device goes on playing while the new one opens, where it may.
        std::unique_ptr<OutputDevice> old = std::move(g_layer.device);
        if (!old->OpensBesideAnother())
            old.reset();
        const bool opened = OpenDevice(); // paused: only the old device renders blocks
        old.reset();
        if (opened && g_layer.started)
            g_layer.device->Resume();
        return;
    }
    if (!AudioOutputLost())
        return;
    g_layer.device.reset();
    if (OpenDevice() && g_layer.started)
        g_layer.device->Resume();
}

AudioOutputInfo AudioGetOutputInfo()
{
    if (!g_layer.device)
        return {0, 0};
    const OutputFormat format = g_layer.device->Format();
    return {format.sampleRate, format.periodFrames};
}

AudioTiming AudioGetTiming()
{
    return {g_timing.blocks.load(std::memory_order_relaxed),
            static_cast<double>(g_timing.longestNs.load(std::memory_order_relaxed)) / 1.0e6,
            static_cast<double>(g_timing.longestCpuNs.load(std::memory_order_relaxed)) / 1.0e6,
            g_timing.overQuarter.load(std::memory_order_relaxed),
            g_timing.underruns.load(std::memory_order_relaxed),
            g_timing.underrunFrames.load(std::memory_order_relaxed),
            g_timing.binauralBlocks.load(std::memory_order_relaxed),
            static_cast<double>(g_timing.longestBinauralNs.load(std::memory_order_relaxed)) / 1.0e6,
            static_cast<double>(g_timing.longestBinauralCpuNs.load(std::memory_order_relaxed)) / 1.0e6,
            g_timingPeriodFrames.load(std::memory_order_relaxed),
            g_timingSampleRate.load(std::memory_order_relaxed)};
}

std::vector<std::string> AudioListOutputDevices()
{
    return ListSdlOutputs();
}

int AudioFindOutputDevice(const std::string& name)
{
    const std::vector<std::string> listed = ListSdlOutputs();
    for (std::size_t index = 0; index < listed.size(); ++index) {
        if (listed[index] == name)
            return kDefaultOutputDevice + 1 + static_cast<int>(index);
    }
    return 0;
}

OutputStage& AudioOutputStage()
{
    return g_stage;
}
