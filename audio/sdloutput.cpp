// The system's sound output through SDL. SDL's audio thread calls the callback below for every
// period; the device's lock is SDL's own, which that thread holds while the callback runs.
//
// SDL's audio subsystem is started with each device and stopped with it, so that a device opened
// again after a loss sees the devices and the sound server of that moment.

#include "audio/outputdevice.h"

#include <SDL.h>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// Asks, once per audio thread, for a real-time priority where the system grants one (to root, or
// within RLIMIT_RTPRIO), so that a busy machine does not make the music stutter. The callback's
// work is short and bounded, so it cannot starve anything. Where it is refused the thread keeps
// what SDL gave it.
void PreferRealTime()
{
#if defined(__unix__) || defined(__APPLE__)
    thread_local bool asked = false;
    if (asked)
        return;
    asked = true;
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
#endif
}

// The name SDL opens for a device number; nullptr for the default device. False when there is no
// such device.
bool DeviceName(int device, const char*& name)
{
    name = nullptr;
    if (device == 1)
        return true;
    if (device < 2 || device - 2 >= SDL_GetNumAudioDevices(0))
        return false;
    name = SDL_GetAudioDeviceName(device - 2, 0);
    return name != nullptr;
}

class SdlOutput final : public OutputDevice {
public:
    SdlOutput(SDL_AudioDeviceID id, OutputFormat format)
        : id_(id)
        , format_(format)
    {
    }

    // Closing joins the audio thread.
    ~SdlOutput() override
    {
        SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    OutputFormat Format() const override { return format_; }
    // Pausing takes the device's lock, so no block is being rendered once it returns.
    void Pause() override { SDL_PauseAudioDevice(id_, 1); }
    void Resume() override { SDL_PauseAudioDevice(id_, 0); }
    bool IsSilent() const override { return false; }
    bool Lost() const override { return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }
    void Lock() override { SDL_LockAudioDevice(id_); }
    void Unlock() override { SDL_UnlockAudioDevice(id_); }

private:
    SDL_AudioDeviceID id_;
    OutputFormat format_;
};

// On SDL's audio thread, with the device's lock held.
void SDLCALL RenderPeriod(void* userdata, Uint8* stream, int length)
{
    PreferRealTime();
    const auto frames = static_cast<std::size_t>(length) / (2 * sizeof(float));
    static_cast<BlockSource*>(userdata)->RenderBlock(reinterpret_cast<float*>(stream), frames);
}

} // namespace

std::unique_ptr<OutputDevice> OpenSdlOutput(int device, int sampleRate, int periodFrames,
                                            BlockSource& source)
{
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vortelle");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Music");
    // SDL would turn SIGINT and SIGTERM into events of its own that nobody reads here, and the
    // program would no longer end when asked to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;

    const char* name = nullptr;
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = static_cast<Uint16>(periodFrames);
    wanted.callback = RenderPeriod;
    wanted.userdata = &source;
    SDL_AudioSpec granted{};
    const SDL_AudioDeviceID id =
        DeviceName(device, name) ? SDL_OpenAudioDevice(name, 0, &wanted, &granted, SDL_AUDIO_ALLOW_SAMPLES_CHANGE)
                                 : 0;
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    return std::make_unique<SdlOutput>(id, OutputFormat{granted.freq, granted.samples});
}
