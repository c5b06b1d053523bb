// Our audio layer on SDL's audio output: the device's callback, on SDL's own thread, decodes each
// block of every playing channel, hands it to the channel's DSP chain and mixes it to the device.
//
// The channels outlive the device: when the device goes away (a headset unplugged, the sound
// server stopped), AudioService opens one again and the music goes on from where it was.

#include "audio/audiolayer.h"

#include "audio/musicchannel.h"

#include <SDL.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace {

// A change of the scene is heard within about one period plus what the device queues itself.
constexpr Uint16 kPeriodFrames = 256;

struct Output {
    bool initialised = false;
    int deviceNumber = 0;
    int sampleRate = 0;
    SDL_AudioDeviceID device = 0; // 0 while the device is lost
    int periodFrames = 0;
    bool started = false; // whether the device should be running rather than paused
    AudioHandle nextHandle = 1;

    // Written by the window thread under the device's lock, read by the audio thread, which holds
    // that lock for as long as its callback runs. While the device is lost there is no audio thread.
    bool floatDsp = false;
    std::vector<std::unique_ptr<MusicChannel>> channels; // every loaded channel
    std::vector<MusicChannel*> playing;                   // the ones the callback renders

    std::vector<float> mix; // the audio thread's scratch block, sized once when the device opens
};

Output g_output; // the window thread's, but for what the comments above give the audio thread

// Written by the audio thread (one at a time: a reopened device's thread starts after the old one
// has been joined), read by the window thread. Each value stands alone, so relaxed order serves.
struct Timing {
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::int64_t> longestNs{0};    // from start to end, on the clock
    std::atomic<std::int64_t> longestCpuNs{0}; // the audio thread's own processor time
    std::atomic<std::uint64_t> overQuarter{0}; // blocks whose processor time passed a quarter period
    std::atomic<int> periodFrames{0};
    std::atomic<int> sampleRate{0};
};

Timing g_timing;

// The device's lock, held for a change that the audio thread must not see half done. Without a
// device there is no audio thread, and nothing to lock.
class DeviceLock {
public:
    DeviceLock()
        : device_(g_output.device)
    {
        if (device_ != 0)
            SDL_LockAudioDevice(device_);
    }
    ~DeviceLock()
    {
        if (device_ != 0)
            SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

// Asks, once per audio thread, for a real-time priority where the system grants one (to root, or
// within RLIMIT_RTPRIO), so that a busy machine does not make the music stutter. The callback's
// work is short and bounded, so it cannot starve anything. Where it is refused the thread keeps
// what SDL gave it.
void PreferRealTime()
{
    thread_local bool asked = false;
    if (asked)
        return;
    asked = true;
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

// The processor time this thread has used. Unlike the clock, it leaves out the time the thread
// waited while others ran.
std::int64_t ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// SDL's callback, on the audio thread with the device's lock held. Allocates nothing.
void SDLCALL RenderBlock(void* userdata, Uint8* stream, int length)
{
    PreferRealTime();
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t cpuStart = ThreadCpuNs();
    Output& output = *static_cast<Output*>(userdata);
    auto* samples = reinterpret_cast<float*>(stream);
    const std::size_t frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
    std::fill(samples, samples + 2 * frames, 0.0f);

    for (MusicChannel* channel : output.playing) {
        // Whatever the device asks for, in pieces no larger than the scratch block.
        for (std::size_t done = 0; done < frames;) {
            const std::size_t count = std::min(frames - done, output.mix.size() / 2);
            channel->Render(output.mix.data(), count, output.floatDsp);
            float* target = samples + 2 * done;
            for (std::size_t i = 0; i < 2 * count; ++i)
                target[i] += output.mix[i];
            done += count;
        }
    }

    const std::int64_t took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    if (took > g_timing.longestNs.load(std::memory_order_relaxed))
        g_timing.longestNs.store(took, std::memory_order_relaxed);
    const std::int64_t cpu = ThreadCpuNs() - cpuStart;
    if (cpu > g_timing.longestCpuNs.load(std::memory_order_relaxed))
        g_timing.longestCpuNs.store(cpu, std::memory_order_relaxed);
    const std::int64_t periodNs = 1000000000LL * static_cast<std::int64_t>(frames) / output.sampleRate;
    if (4 * cpu > periodNs)
        g_timing.overQuarter.fetch_add(1, std::memory_order_relaxed);
    g_timing.blocks.fetch_add(1, std::memory_order_relaxed);
}

MusicChannel* FindChannel(AudioHandle handle)
{
    for (const auto& channel : g_output.channels) {
        if (handle != 0 && channel->Handle() == handle)
            return channel.get();
    }
    return nullptr;
}

// The name SDL opens for a device number; nullptr for the default device.
bool DeviceName(int device, const char*& name)
{
    name = nullptr;
    if (device == kAudioDefaultDevice)
        return true;
    if (device < 2 || device - 2 >= SDL_GetNumAudioDevices(0))
        return false;
    name = SDL_GetAudioDeviceName(device - 2, 0);
    return name != nullptr;
}

// Starts SDL's audio and opens the device, paused. On failure nothing stays open.
bool OpenDevice()
{
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vortelle");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Music");
    // SDL would turn SIGINT and SIGTERM into events of its own that nobody reads here, and the
    // program would no longer end when asked to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;

    const char* name = nullptr;
    SDL_AudioSpec wanted{};
    wanted.freq = g_output.sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kPeriodFrames;
    wanted.callback = RenderBlock;
    wanted.userdata = &g_output;
    SDL_AudioSpec granted{};
    const SDL_AudioDeviceID id =
        DeviceName(g_output.deviceNumber, name)
            ? SDL_OpenAudioDevice(name, 0, &wanted, &granted, SDL_AUDIO_ALLOW_SAMPLES_CHANGE)
            : 0;
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    g_output.device = id;
    g_output.periodFrames = granted.samples;
    g_timing.periodFrames.store(granted.samples, std::memory_order_relaxed);
    g_output.mix.assign(2 * std::max<std::size_t>(granted.samples, kPeriodFrames), 0.0f);
    return true;
}

// Closing joins the audio thread: from here on no callback runs.
void CloseDevice()
{
    if (g_output.device == 0)
        return;
    SDL_CloseAudioDevice(g_output.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_output.device = 0;
}

} // namespace

bool AudioInit(int device, int sampleRate)
{
    if (g_output.initialised || sampleRate <= 0)
        return false;
    g_output.deviceNumber = device;
    g_output.sampleRate = sampleRate;
    g_timing.blocks.store(0, std::memory_order_relaxed);
    g_timing.longestNs.store(0, std::memory_order_relaxed);
    g_timing.longestCpuNs.store(0, std::memory_order_relaxed);
    g_timing.overQuarter.store(0, std::memory_order_relaxed);
    g_timing.sampleRate.store(sampleRate, std::memory_order_relaxed);
    if (!OpenDevice()) {
        g_output = Output{};
        return false;
    }
    g_output.initialised = true;
    return true; // the device stays paused until something plays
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

AudioOutputInfo AudioGetOutputInfo()
{
    if (g_output.device == 0)
        return {0, 0};
    return {g_output.sampleRate, g_output.periodFrames};
}

void AudioSetFloatDsp(bool on)
{
    DeviceLock lock;
    g_output.floatDsp = on;
}

AudioHandle AudioLoadMusic(const void* data, std::size_t size)
{
    if (!g_output.initialised)
        return 0;
    const AudioHandle handle = g_output.nextHandle;
    auto channel = MusicChannel::Load(data, size, g_output.sampleRate, handle);
    if (!channel)
        return 0;
    ++g_output.nextHandle;
    DeviceLock lock;
    g_output.channels.push_back(std::move(channel));
    return handle;
}

bool AudioSetLoop(AudioHandle channel, bool loop)
{
    MusicChannel* music = FindChannel(channel);
    if (!music)
        return false;
    DeviceLock lock;
    music->SetLoop(loop);
    return true;
}

AudioHandle AudioAttachDsp(AudioHandle channel, AudioDspProc proc, void* user, int priority)
{
    MusicChannel* music = FindChannel(channel);
    if (!music || !proc)
        return 0;
    const AudioHandle handle = g_output.nextHandle++;
    DeviceLock lock;
    music->AttachDsp(handle, proc, user, priority);
    return handle;
}

bool AudioPlay(AudioHandle channel, bool restart)
{
    MusicChannel* music = FindChannel(channel);
    if (!music)
        return false;
    {
        DeviceLock lock;
        if (restart)
            music->Rewind();
        if (std::find(g_output.playing.begin(), g_output.playing.end(), music) == g_output.playing.end())
            g_output.playing.push_back(music);
    }
    g_output.started = true;
    if (g_output.device != 0)
        SDL_PauseAudioDevice(g_output.device, 0);
    return true;
}

void AudioStop()
{
    g_output.started = false;
    // Pausing takes the device's lock, so no block is being rendered once it returns.
    if (g_output.device != 0)
        SDL_PauseAudioDevice(g_output.device, 1);
}

void AudioFree()
{
    CloseDevice();
    g_output = Output{};
}

bool AudioOutputLost()
{
    return g_output.initialised
        && (g_output.device == 0 || SDL_GetAudioDeviceStatus(g_output.device) == SDL_AUDIO_STOPPED);
}

bool AudioReopen()
{
    if (!g_output.initialised)
        return false;
    CloseDevice();
    if (!OpenDevice())
        return false;
    if (g_output.started)
        SDL_PauseAudioDevice(g_output.device, 0);
    return true;
}

void AudioService()
{
    if (AudioOutputLost())
        AudioReopen();
}
