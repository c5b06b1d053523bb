// The system's sound output through SDL. SDL's audio thread calls the callback below for every
// period; the device's lock is SDL's own, which that thread holds while the callback runs.
//
// SDL's audio subsystem is started with each device and stopped with it, so that a device opened
// again after a loss sees the devices and the sound server of that moment.
//
// SDL 2.26 needs care on a sound server (audio/device/soundserver.h):
// - Its pulseaudio driver crashes against a server without an output (a default sink and source),
//   so before SDL's audio starts our own connection asks the server; while it has no output SDL is
//   not started, and the layer tries again later. Left to choose (SDL_AUDIODRIVER unset), we pick
//   the driver of the server that answers: pulseaudio for PulseAudio, pipewire for PipeWire, and
//   alsa when none does. SDL_AUDIODRIVER, when set, is obeyed (the tests ask for dummy and disk).
// - The same driver watches the server for new devices on a thread and connection of its own, and
//   crashes there once an output goes away, where no check of ours runs. Right after SDL's audio
//   starts, that connection is SDL's only one with the server: we end it from the server's side.
//   SDL's device list then stays as it was, and its device stream, on a connection of its own,
//   plays on; the default device still follows the server's default output, which moves our
//   stream itself. Only a sink or source change in the few milliseconds between SDL's start and
//   that end could still reach the crash. SDL 2.28 plays on the watching connection itself, and
//   there this is not done.
// - Its device thread waits for the server to ask for sound; a stream that the server does not
//   ask (one without a sink, one that has just started on an idle sink) keeps SDL_CloseAudioDevice
//   waiting for up to seconds. Ending our streams from the server's side first wakes it.
// - Neither the pipewire driver nor, through PipeWire, the pulseaudio driver always says that the
//   server or the device went away: a playing device whose callback stopped being called counts as
//   lost too (Lost below). On PipeWire a stream whose last sink went away is not even stopped: a
//   driver without a sink goes on calling for periods that go nowhere, and the music would run on
//   unheard. There the device also counts as lost once the server says it has no output.

#include "audio/device/latencyladder.h"
#include "audio/device/outputdevice.h"
#include "audio/device/sdloutputmodule.h"
#include "audio/device/soundserver.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sched.h>
#endif

namespace {

using namespace std::chrono_literals;

constexpr const char* kApplicationName = "Vortelle";

// How long the sound server may take to answer before a device opens without its word.
constexpr std::chrono::milliseconds kServerCheckTime{250};

// A playing device whose callback has not been called for this long is lost. SDL's pulseaudio
// streams ask for one period and then may ask for nothing for up to two seconds while an idle sink
// wakes, so until periods flow the wait is longer.
constexpr auto kStalledWhileFlowing = 1s;
constexpr auto kStalledAtStart = 4s;

// How far what is kept ahead has grown (latencyladder.h), and the callbacks that came too late in
// every device so far. The step is changed only on the thread that opens the devices, while none
// is open.
std::atomic<int> g_latencyStep{0};
std::atomic<std::uint64_t> g_lateCallbacks{0};
std::atomic<std::chrono::steady_clock::rep> g_lastStepAt{0}; // when the last step was taken

// PULSE_LATENCY_MSEC as the program put it into the environment (sdloutputloader.cpp), where the
// user has not set it: the string itself, which putenv made part of the environment, so that a
// step up rewrites its digits in place and the environment is never reallocated or its strings
// swapped while other threads may read it. Only libpulse reads this variable, when a stream
// connects, and streams connect on the thread that opens the devices, the one that rewrites it,
// before it connects. The value is written in hexadecimal of a fixed width ("0x009"), which
// libpulse reads as C does. Both are given to the module's entry, before any device is opened.
char* g_latencyVariable = nullptr;
int g_serverLatencyBaseMs = 0; // what the first step asks for; 0 where the variable is the user's

void WriteServerLatency(int milliseconds)
{
    if (g_latencyVariable)
        WriteLatencyDigits(g_latencyVariable, milliseconds);
}

int AskedServerLatencyMs()
{
    return g_serverLatencyBaseMs << g_latencyStep.load(std::memory_order_relaxed);
}

// PULSE_LATENCY_MSEC as the user set it, read as libpulse reads it; 0 where libpulse would not use
// it and the server keeps one period.
int UsersServerLatencyMs()
{
    const char* asked = std::getenv("PULSE_LATENCY_MSEC");
    if (!asked || !*asked || *asked == '-' || std::isspace(static_cast<unsigned char>(*asked)))
        return 0;
    char* end = nullptr;
    const long ms = std::strtol(asked, &end, 0);
    return end && !*end && ms > 0 && ms < 100000 ? static_cast<int>(ms) : 0;
}

// What the open device's server was asked to keep ahead, in milliseconds; 0 where it keeps one
// period.
std::atomic<int> g_serverAskedNow{0};
std::atomic<bool> g_serverKeepsNow{false}; // whether it is the program that asks it
std::atomic<bool> g_periodGrowsNow{false}; // whether the open device's period grows instead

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

// Whether a comma-separated list of SDL's driver names holds `driver`.
bool ListsDriver(const char* list, const char* driver)
{
    const std::size_t length = std::strlen(driver);
    for (const char* at = list; at && *at;) {
        const char* comma = std::strchr(at, ',');
        const std::size_t size = comma ? static_cast<std::size_t>(comma - at) : std::strlen(at);
        if (size == length && SDL_strncasecmp(at, driver, length) == 0)
            return true;
        at = comma ? comma + 1 : nullptr;
    }
    return false;
}

bool CurrentDriverIs(const char* driver)
{
    const char* current = SDL_GetCurrentAudioDriver();
    return current && std::strcmp(current, driver) == 0;
}

// What SDL's callback is given: the source, the device, and a count of the periods rendered.
struct Feed {
    Feed(BlockSource& s, std::size_t frames)
        : source(s)
        , blockFrames(frames)
    {
    }
    BlockSource& source;
    std::size_t blockFrames;                  // the most that the source is asked for at a time
    std::atomic<SDL_AudioDeviceID> device{0}; // set before the device first resumes
    std::atomic<std::uint64_t> periods{0};
    std::unique_ptr<LateCallbackWatch> late; // on the drivers of a real output; set before it resumes
};

// On SDL's audio thread, with the device's lock held. Once SDL knows that its device has gone, it
// goes on calling for periods at their pace until the device is closed, and what it takes goes
// nowhere: from then on the source is not asked, so that the music waits where it was for the
// device that replaces this one.
void SDLCALL RenderPeriod(void* userdata, Uint8* stream, int length)
{
    PreferRealTime();
    auto& feed = *static_cast<Feed*>(userdata);
    if (feed.late) {
        const std::uint64_t before = feed.late->Late();
        feed.late->Called(LateCallbackWatch::Clock::now());
        if (feed.late->Late() != before)
            g_lateCallbacks.fetch_add(1, std::memory_order_relaxed);
    }
    if (SDL_GetAudioDeviceStatus(feed.device.load(std::memory_order_relaxed)) == SDL_AUDIO_STOPPED) {
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    // A device period longer than the mix's block is mixed in blocks of the mix's size.
    auto* frames = reinterpret_cast<float*>(stream);
    for (auto left = static_cast<std::size_t>(length) / (2 * sizeof(float)); left > 0;) {
        const std::size_t block = std::min(left, feed.blockFrames);
        feed.source.RenderBlock(frames, block);
        frames += 2 * block;
        left -= block;
    }
    feed.periods.fetch_add(1, std::memory_order_relaxed);
}

class SdlOutput final : public OutputDevice {
public:
    // `server`: a connection to the sound server of the pipewire driver, to ask it whether it still
    // has an output; none elsewhere.
    // `canGrow`: whether a device opened a step up would keep more ahead.
    SdlOutput(SDL_AudioDeviceID id, OutputFormat format, std::unique_ptr<Feed> feed,
              std::unique_ptr<SoundServerConnection> server, bool canGrow)
        : id_(id)
        , format_(format)
        , feed_(std::move(feed))
        , server_(std::move(server))
        , pulse_(CurrentDriverIs("pulseaudio"))
        , pipewire_(CurrentDriverIs("pipewire"))
        , watchStalls_(pulse_ || CurrentDriverIs("pipewire"))
        , canGrow_(canGrow)
    {
    }

    // Closing joins the audio thread.
    ~SdlOutput() override
    {
        if (pulse_)
            SoundServerConnection(kServerCheckTime).EndOwnStreams();
        SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    OutputFormat Format() const override { return format_; }

    // Pausing takes the device's lock, so no block is being rendered once it returns.
    void Pause() override
    {
        SDL_PauseAudioDevice(id_, 1);
        playing_ = false;
    }

    void Resume() override
    {
        SDL_PauseAudioDevice(id_, 0);
        if (!playing_) {
            resumedAt_ = seen_ = feed_->periods.load(std::memory_order_relaxed);
            seenAt_ = std::chrono::steady_clock::now();
            if (feed_->late)
                feed_->late->Arm(LateCallbackWatch::Clock::now());
        }
        playing_ = true;
    }

    // Lost when SDL says so; on a sound server, when the callback of a playing device has not been
    // called for a while; on PipeWire, when the server has no output.
    bool Lost() const override
    {
        if (SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED)
            return true;
        if (!playing_ || !watchStalls_)
            return false;
        if (server_) {
            const SoundServerState state = server_->State();
            if (state.reachable && !state.hasOutput)
                return true;
        }
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t periods = feed_->periods.load(std::memory_order_relaxed);
        if (periods != seen_) {
            seen_ = periods;
            seenAt_ = now;
        }
        const bool flowing = periods > resumedAt_ + 1;
        return now - seenAt_ > (flowing ? kStalledWhileFlowing : kStalledAtStart);
    }

    bool OpensBesideAnother() const override { return pipewire_; }

    int StepsBehind() const override
    {
        const int left = kMaxLatencySteps - g_latencyStep.load(std::memory_order_relaxed);
        if (!canGrow_ || !feed_->late || feed_->late->Late() == 0 || left <= 0)
            return 0;
        return std::min(left, StepsToKeepAhead(feed_->late->LongestLate(), feed_->late->KeptAhead()));
    }

    void Lock() override { SDL_LockAudioDevice(id_); }
    void Unlock() override { SDL_UnlockAudioDevice(id_); }

private:
    SDL_AudioDeviceID id_;
    OutputFormat format_;
    std::unique_ptr<Feed> feed_;
    mutable std::unique_ptr<SoundServerConnection> server_;
    bool pulse_;       // on SDL's pulseaudio driver
    bool pipewire_;    // on SDL's pipewire driver
    bool watchStalls_; // on a sound server, where a lost device may go unreported
    bool canGrow_;
    bool playing_ = false;
    std::uint64_t resumedAt_ = 0;    // periods rendered when the device last resumed
    mutable std::uint64_t seen_ = 0; // periods rendered when Lost last looked
    mutable std::chrono::steady_clock::time_point seenAt_{};
};

// Whether SDL 2.26's pulseaudio driver watches the server on a connection of its own.
bool SdlWatchesOnItsOwnConnection()
{
    SDL_version version;
    SDL_GetVersion(&version);
    return version.major == 2 && version.minor <= 26;
}

// Starts SDL's audio on the driver for this environment: on a sound server only once it has an
// output (SDL 2.26's pulseaudio driver crashes on a server without one). False when it did not
// start; `server` and `state` then tell whether a server without an output was the reason.
bool StartSdlAudio(std::optional<SoundServerConnection>& server, SoundServerState& state)
{
    static const bool alsaSilenced = (SilenceAlsaErrors(), true);
    (void)alsaSilenced;
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kApplicationName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Music");
    // SDL would turn SIGINT and SIGTERM into events of its own that nobody reads here, and the
    // program would no longer end when asked to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    const char* asked = SDL_getenv("SDL_AUDIODRIVER");
    const bool choose = !asked || !*asked;
    if (choose || ListsDriver(asked, "pulseaudio") || ListsDriver(asked, "pulse")
        || ListsDriver(asked, "pipewire")) {
        server.emplace(kServerCheckTime);
        state = server->State();
        if (state.reachable && !state.hasOutput)
            return false; // SDL is left alone until the server has an output
        // An SDL_AUDIODRIVER that is set but empty would win over a hint of normal priority.
        if (choose)
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER,
                                    !state.reachable ? "alsa"
                                    : state.pipewire ? "pipewire"
                                                     : "pulseaudio",
                                    SDL_HINT_OVERRIDE);
    }
    const int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (started != 0)
        return false;
    if (state.reachable && !state.pipewire && CurrentDriverIs("pulseaudio") && SdlWatchesOnItsOwnConnection())
        server->EndOwnConnections(kApplicationName);
    return true;
}

// The period that the device is asked for: the mix's block, unless VORTELLE_DEVICE_PERIOD asks
// for another number of frames (for measuring; a whole number of blocks of the mix).
int DevicePeriodFrames(int blockFrames)
{
    const char* asked = std::getenv("VORTELLE_DEVICE_PERIOD");
    const int frames = asked ? std::atoi(asked) : 0;
    if (frames < blockFrames || frames > 8192 || frames % blockFrames != 0)
        return blockFrames;
    return frames;
}

bool GrowLatency(int steps)
{
    const int step = g_latencyStep.load(std::memory_order_relaxed);
    if (step >= kMaxLatencySteps || steps <= 0)
        return false;
    g_latencyStep.store(std::min(kMaxLatencySteps, step + steps), std::memory_order_relaxed);
    g_lastStepAt.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                       std::memory_order_relaxed);
    return true;
}

OutputLatency CurrentLatency()
{
    OutputLatency latency;
    latency.grows =
        g_serverKeepsNow.load(std::memory_order_relaxed) || g_periodGrowsNow.load(std::memory_order_relaxed);
    latency.step = g_latencyStep.load(std::memory_order_relaxed);
    latency.serverAskedMs = g_serverAskedNow.load(std::memory_order_relaxed);
    latency.lateCallbacks = g_lateCallbacks.load(std::memory_order_relaxed);
    if (const auto at = g_lastStepAt.load(std::memory_order_relaxed))
        latency.lastStepAt = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(at));
    return latency;
}

std::vector<std::string> ListOutputs()
{
    // While a device is open, SDL's audio runs already, and must not be started again: the start
    // would end connections that the open device may use.
    const bool running = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    std::optional<SoundServerConnection> server;
    SoundServerState state;
    if (!running && !StartSdlAudio(server, state))
        return {};
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int index = 0; index < count; ++index) {
        if (const char* name = SDL_GetAudioDeviceName(index, 0))
            names.emplace_back(name);
    }
    if (!running)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

std::unique_ptr<OutputDevice> OpenOutput(const std::string& device, int sampleRate, int periodFrames,
                                         BlockSource& source)
{
    std::optional<SoundServerConnection> server;
    SoundServerState state;
    if (!StartSdlAudio(server, state))
        return nullptr;

    // What is kept ahead, a step up for each time the sound ran dry. PulseAudio keeps more where
    // the program asks it; PipeWire's own protocol keeps two periods, so there the period grows
    // (seen on a busy machine, 30 s each: 357 gaps at 128 frames, 33 at 256, 4 at 1024). PipeWire's
    // PulseAudio server grants 16 ms whatever is asked: there it stays.
    const bool pulse = CurrentDriverIs("pulseaudio");
    const bool serverKeeps = pulse && g_serverLatencyBaseMs > 0 && !state.pipewire;
    const char* fixedPeriod = std::getenv("VORTELLE_DEVICE_PERIOD");
    const bool periodGrows = CurrentDriverIs("pipewire") && !(fixedPeriod && *fixedPeriod);
    if (serverKeeps)
        WriteServerLatency(AskedServerLatencyMs());
    g_serverKeepsNow.store(serverKeeps, std::memory_order_relaxed);
    g_serverAskedNow.store(serverKeeps ? AskedServerLatencyMs()
                           : pulse     ? UsersServerLatencyMs()
                                       : 0,
                           std::memory_order_relaxed);
    const int step = g_latencyStep.load(std::memory_order_relaxed);
    const int period = periodGrows ? periodFrames << step : DevicePeriodFrames(periodFrames);
    g_periodGrowsNow.store(periodGrows, std::memory_order_relaxed);
    auto feed = std::make_unique<Feed>(source, static_cast<std::size_t>(periodFrames));
    SDL_AudioSpec wanted{};
    wanted.freq = sampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = static_cast<Uint16>(period);
    wanted.callback = RenderPeriod;
    wanted.userdata = feed.get();
    SDL_AudioSpec granted{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &wanted,
                                                     &granted, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    feed->device.store(id, std::memory_order_relaxed);
    // Judged on the drivers of a real output: a sound server's, or the sound card's.
    const bool realOutput = pulse || CurrentDriverIs("pipewire") || CurrentDriverIs("alsa");
    if (realOutput && granted.freq > 0) {
        // What is kept ahead when a callback comes: on PulseAudio's protocol what the server is
        // asked for, less the period that the callback is to fill; elsewhere one period of the two
        // in play. A callback that comes later than that may have found the server dry, and
        // counts. The server keeps less than it is asked for, by more the more it is asked (it
        // stated 5.1 to 8.2 ms of 9, 12.8 to 15.8 ms of 18, 16.7 ms of 36), so a step up may miss
        // a time the sound ran dry; a lower bound would not do: the more is asked, the fewer and
        // larger the server's requests, and callbacks 14 ms apart come as a rule at 72 ms asked.
        const auto periodUs = std::chrono::microseconds(1000000LL * granted.samples / granted.freq);
        const int askedMs = g_serverAskedNow.load(std::memory_order_relaxed);
        const auto keptAhead =
            askedMs > 0 ? std::chrono::microseconds(askedMs * 1000LL) - periodUs : 2 * periodUs;
        feed->late = std::make_unique<LateCallbackWatch>(std::max(keptAhead, periodUs));
    }
    std::unique_ptr<SoundServerConnection> watch;
    if (state.reachable && CurrentDriverIs("pipewire"))
        watch = std::make_unique<SoundServerConnection>(std::move(*server));
    return std::make_unique<SdlOutput>(id, OutputFormat{granted.freq, granted.samples}, std::move(feed),
                                       std::move(watch), serverKeeps || periodGrows);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const SdlOutputFunctions*
VortelleSdlOutputFunctions(char* latencyVariable, int latencyBaseMs)
{
    static const SdlOutputFunctions functions{OpenOutput, ListOutputs, GrowLatency, CurrentLatency};
    g_latencyVariable = latencyVariable;
    g_serverLatencyBaseMs = latencyVariable ? latencyBaseMs : 0;
    return &functions;
}
static_assert(std::is_same_v<decltype(&VortelleSdlOutputFunctions), SdlOutputEntry>);
