#include "audio/playback/playback.h"

#include "audio/common/audiosettings.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/binauralmix.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// The layer is one for the program: the threads of two playbacks take turns with it.
std::mutex g_layerInUse;

std::string BadSamplesPlayed(std::uint64_t found)
{
    return "The music holds samples that are not numbers or far beyond full scale (" + std::to_string(found)
           + " found so far); they play as silence";
}

// Whether a Playback's thread is to wait before it starts the sound (HoldSoundStart).
std::mutex g_startHoldMutex;
std::condition_variable_any g_startLet;
bool g_startHeld = false;

} // namespace

void HoldSoundStart()
{
    const std::lock_guard lock(g_startHoldMutex);
    g_startHeld = true;
}

void LetSoundStart()
{
    {
        const std::lock_guard lock(g_startHoldMutex);
        g_startHeld = false;
    }
    g_startLet.notify_all();
}

// Errors, and the music's title, go from the playback's thread to the window thread through a box
// that the window thread looks into (reportTimer_), under a mutex of the standard library's: a
// queued call through Qt's event loop would do as well, but ThreadSanitizer cannot see Qt's own
// locks and would report the hand-over as a race.
Playback::Playback(Scene& scene, std::function<Music(const Tell&)> music, Tell report,
                   std::function<void(const QString&)> titled, std::string device)
    : device_(std::move(device))
    , music_(std::move(music))
    , report_(std::move(report))
    , titled_(std::move(titled))
    , mix_(scene)
{
    QObject::connect(&reportTimer_, &QTimer::timeout, [this] { HandOverReports(); });
    reportTimer_.start(kReportInterval);
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

Playback::~Playback()
{
    thread_.request_stop();
    thread_.join();
}

void Playback::Run(std::stop_token stop)
{
    {
        std::unique_lock lock(g_startHoldMutex);
        g_startLet.wait_for(lock, stop, kSoundStartHoldLimit, [] { return !g_startHeld; });
    }
    bool initialised = false;
    bool playing = false;
    if (!stop.stop_requested()) {
        const std::lock_guard layer(g_layerInUse);
        initialised = AudioInit(DeviceNumber(), kMusicSampleRate) // false: another playback has it
                      || (!device_.empty() && AudioInit(kDefaultOutputDevice, kMusicSampleRate));
        playing = initialised && Start(stop);
        if (initialised && !playing)
            AudioFree();
    }
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
    }
    if (!playing)
        return;

    std::mutex sleep;
    std::unique_lock asleep(sleep);
    bool badSamplesTold = false;
    while (!wake_.wait_for(asleep, stop, kOutputWatchInterval, [&stop] { return stop.stop_requested(); })) {
        const std::lock_guard layer(g_layerInUse);
        AudioService();
        if (const std::uint64_t bad = AudioBadSamples(); bad > 0 && !badSamplesTold) {
            badSamplesTold = true;
            Told(std::make_exception_ptr(Warning(BadSamplesPlayed(bad))));
        }
    }
    const std::lock_guard layer(g_layerInUse);
    AudioStop();
    AudioFree();
}

std::unique_ptr<BinauralMix> Playback::MakeBinauralMix()
{
    try {
        return std::make_unique<BinauralMix>(kMusicSampleRate);
    } catch (const std::exception& error) {
        const std::lock_guard lock(mutex_);
        binauralUnavailable_ = std::make_exception_ptr(
            BinauralUnavailable(std::string(error.what()) + ". The exact mix plays on"));
        if (mix_.BinauralAsked())
            TellBinauralUnavailable();
        return nullptr;
    }
}

bool Playback::TellBinauralUnavailable()
{
    if (binauralTold_)
        return false;
    binauralTold_ = true;
    reports_.push_back(binauralUnavailable_);
    return true;
}

bool Playback::SetBinaural(bool binaural)
{
    // Made when first asked for, here: until then OpenAL Soft is not started at all. The audio
    // thread takes it at its next block; it is freed with the Playback, after the device.
    if (binaural && !binauralTried_) {
        binauralTried_ = true;
        binaural_ = MakeBinauralMix();
        mix_.SetBinauralMix(binaural_.get());
    }
    const std::lock_guard lock(mutex_);
    mix_.AskBinaural(binaural);
    if (!binaural)
        return false;
    if (!binauralUnavailable_)
        return true;
    // The start may be over and the box's timer stopped: it stops again once it has handed this over.
    if (TellBinauralUnavailable())
        reportTimer_.start(kReportInterval);
    return false;
}

int Playback::DeviceNumber()
{
    if (device_.empty())
        return kDefaultOutputDevice;
    if (const int number = AudioFindOutputDevice(device_))
        return number;
    Told(std::make_exception_ptr(
        Warning("There is no output device \"" + device_ + "\"; the default device plays instead")));
    return kDefaultOutputDevice;
}

void Playback::Told(std::exception_ptr error)
{
    const std::lock_guard lock(mutex_);
    reports_.push_back(std::move(error));
}

void Playback::Titled(QString title)
{
    const std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

void Playback::HandOverReports()
{
    std::vector<std::exception_ptr> reports;
    std::optional<QString> title;
    bool started = false;
    {
        const std::lock_guard lock(mutex_);
        std::swap(reports, reports_);
        std::swap(title, title_);
        started = started_;
    }
    // Once the start is over, what the music meets while it plays may still come (samples that
    // play as silence): the box is looked into at the pace the playback's thread looks.
    if (started)
        reportTimer_.setInterval(kOutputWatchInterval);
    if (title && titled_)
        titled_(*title);
    for (const std::exception_ptr& error : reports)
        report_(error); // may run an event loop (a message box), and this again
}

bool Playback::Start(std::stop_token stop)
{
    if (AudioOutputLost())
        std::fputs("vortelle: no output device was found; sound starts when one appears\n", stderr);
    Music music;
    try {
        music = music_([this](std::exception_ptr error) { Told(std::move(error)); });
    } catch (...) {
        Titled({});
        Told(std::current_exception());
        return false;
    }
    Titled(std::move(music.title));
    if (stop.stop_requested())
        return true;
    const AudioHandle handle = AudioLoadMusic(music.source);
    music.source = MusicSource(); // the decoder keeps what it needs: a module's bytes, or the open file

    // A handle of 0 is refused by each of these without effect.
    AudioSetLoop(handle, true);
    AudioSetMix(handle, &mix_);
    AudioPlay(handle, false);
    return true;
}
