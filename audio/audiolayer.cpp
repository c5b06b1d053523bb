// The layer's state: the music and how it is mixed to the device (the Mixer, which the audio
// thread renders), and the device, which AudioService opens again after a loss. The music
// outlives the device, so after a loss it goes on from where it was.

#include "audio/audiolayer.h"

#include "audio/audiosettings.h"
#include "audio/musicchannel.h"
#include "audio/outputdevice.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace {

// Written by the audio thread (one at a time: a reopened device's thread starts after the old one
// has been joined), read by the window thread. Each value stands alone, so relaxed order serves.
struct Timing {
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::int64_t> longestNs{0};    // from start to end, on the clock
    std::atomic<std::int64_t> longestCpuNs{0}; // the audio thread's own processor time
    std::atomic<std::uint64_t> overQuarter{0}; // blocks whose processor time passed a quarter period
    std::atomic<int> periodFrames{0};
    std::atomic<int> sampleRate{0};

    void Reset(int rate)
    {
        blocks.store(0, std::memory_order_relaxed);
        longestNs.store(0, std::memory_order_relaxed);
        longestCpuNs.store(0, std::memory_order_relaxed);
        overQuarter.store(0, std::memory_order_relaxed);
        periodFrames.store(0, std::memory_order_relaxed);
        sampleRate.store(rate, std::memory_order_relaxed);
    }
};

Timing g_timing;

// The processor time this thread has used. Unlike the clock, it leaves out the time the thread
// waited while others ran.
std::int64_t ThreadCpuNs()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    const auto ticks = [](FILETIME t) { return (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return 100 * (ticks(kernel) + ticks(user)); // in units of 100 ns
#else
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
}

void KeepLongest(std::atomic<std::int64_t>& longest, std::int64_t value)
{
    if (value > longest.load(std::memory_order_relaxed))
        longest.store(value, std::memory_order_relaxed);
}

// What the device plays: the music through its DSP chain, or silence. The window thread changes
// its fields only with the device's lock held, or while there is no device.
class Mixer final : public BlockSource {
public:
    std::unique_ptr<MusicChannel> music;
    bool playing = false;
    bool floatDsp = false;
    int sampleRate = 0;

    // On the audio thread. Takes no lock; allocates only where the music loops (MusicChannel).
    void RenderBlock(float* frames, std::size_t count) override
    {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t cpuStart = ThreadCpuNs();

        if (playing && music)
            music->Render(frames, count, floatDsp);
        else
            std::fill(frames, frames + 2 * count, 0.0f);

        const std::int64_t took =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        KeepLongest(g_timing.longestNs, took);
        const std::int64_t cpu = ThreadCpuNs() - cpuStart;
        KeepLongest(g_timing.longestCpuNs, cpu);
        const std::int64_t periodNs = 1000000000LL * static_cast<std::int64_t>(count) / sampleRate;
        if (4 * cpu > periodNs)
            g_timing.overQuarter.fetch_add(1, std::memory_order_relaxed);
        g_timing.blocks.fetch_add(1, std::memory_order_relaxed);
    }
};

struct Layer {
    bool initialised = false;
    int deviceNumber = 0;
    bool started = false; // whether the device should be running rather than paused
    AudioHandle nextHandle = 1;
    Mixer mixer;
    std::unique_ptr<OutputDevice> device; // null while the device is lost
};

Layer g_layer; // the window thread's; the audio thread renders its mixer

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
    Mixer& mixer = g_layer.mixer;
    g_layer.device = g_layer.deviceNumber == kSilentOutputDevice
                         ? OpenSilentOutput(mixer.sampleRate, kPeriodFrames, mixer)
                         : OpenSdlOutput(g_layer.deviceNumber, mixer.sampleRate, kPeriodFrames, mixer);
    if (!g_layer.device)
        return false;
    g_timing.periodFrames.store(g_layer.device->Format().periodFrames, std::memory_order_relaxed);
    return true;
}

MusicChannel* Music(AudioHandle handle)
{
    MusicChannel* music = g_layer.mixer.music.get();
    return handle != 0 && music && music->Handle() == handle ? music : nullptr;
}

} // namespace

bool AudioInit(int device, int sampleRate)
{
    if (g_layer.initialised || sampleRate <= 0)
        return false;
    g_layer.deviceNumber = device;
    g_layer.mixer.sampleRate = sampleRate;
    g_timing.Reset(sampleRate);
    if (!OpenDevice()) {
        g_layer = Layer{};
        return false;
    }
    g_layer.initialised = true;
    return true;
}

void AudioSetFloatDsp(bool on)
{
    const DeviceLock lock;
    g_layer.mixer.floatDsp = on;
}

AudioHandle AudioLoadMusic(const void* data, std::size_t size)
{
    if (!g_layer.initialised)
        return 0;
    const AudioHandle handle = g_layer.nextHandle;
    auto music = MusicChannel::Load(data, size, g_layer.mixer.sampleRate, handle);
    if (!music)
        return 0;
    ++g_layer.nextHandle;
    {
        const DeviceLock lock;
        std::swap(g_layer.mixer.music, music);
        g_layer.mixer.playing = false;
    }
    return handle; // the music replaced, if any, is freed here, outside the lock
}

bool AudioSetLoop(AudioHandle music, bool loop)
{
    MusicChannel* channel = Music(music);
    if (!channel)
        return false;
    const DeviceLock lock;
    channel->SetLoop(loop);
    return true;
}

AudioHandle AudioAttachDsp(AudioHandle music, AudioDspProc proc, void* user, int priority)
{
    MusicChannel* channel = Music(music);
    if (!channel || !proc)
        return 0;
    const AudioHandle handle = g_layer.nextHandle++;
    const DeviceLock lock;
    channel->AttachDsp(handle, proc, user, priority);
    return handle;
}

bool AudioPlay(AudioHandle music, bool restart)
{
    MusicChannel* channel = Music(music);
    if (!channel)
        return false;
    {
        const DeviceLock lock;
        if (restart)
            channel->Rewind();
        g_layer.mixer.playing = true;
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
    g_layer.device.reset(); // joins the audio thread
    g_layer = Layer{};
}

bool AudioOutputLost()
{
    return g_layer.initialised && (!g_layer.device || g_layer.device->Lost());
}

void AudioService()
{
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
            g_timing.periodFrames.load(std::memory_order_relaxed),
            g_timing.sampleRate.load(std::memory_order_relaxed)};
}
