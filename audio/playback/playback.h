#pragma once

#include "audio/decode/musicdecoder.h"
#include "audio/mix/mixswitch.h"
#include "scene/scene.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class BinauralMix;

// What the playback reports when the binaural mix is asked for and OpenAL Soft cannot render it
// here: the exact mix plays on.
class BinauralUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The music of the window, from its start to its end.
//
// The music is started and looked after on a thread of the playback's own, so that the window
// never waits for it: the constructor returns at once, and the thread sets the audio layer up
// (audio/engine/audiolayer.h): the default output device at 44100 Hz, the music loaded, looping on,
// the mix switch set reading `scene`, playback started.
// The sound starts as soon as the device and the decoder are ready, with the scene of that moment.
// Errors on the way are shown by the window thread (`report` below). From then on the thread looks
// at the output device every kOutputWatchInterval (audio/common/audiosettings.h): a device that goes away
// while the music plays (a headset unplugged, the sound server stopped), or that was not there at
// the start, is opened once one is there; the music goes on from where it was. Without a device at
// the start it says so once on standard error.
//
// Decoded samples that play as silence (not numbers, or far beyond full scale:
// audio/common/samplesanitiser.h) are reported once, as a Warning, the first time the thread finds any.
//
// The music is heard through the exact mix (SpatialDSP), the binaural one (audio/mix/binauralmix.h)
// or a pan law (audio/mix/panlaws.h), as the window asks; the binaural mix is made when it is first asked
// for, and freed with the Playback, after the device (audio/mix/mixswitch.h switches between the two).
//
// The destructor stops and frees everything; once it returns the mixing does not run again, so a
// scene that outlives the Playback is never read after it. It waits for the start to finish if it
// has not yet: a fraction of a second at most.
//
// Made and destroyed on the window thread, which must run a Qt event loop for the reports below
// to reach it. One Playback uses the audio layer at a time; a second one made meanwhile stays
// silent.
class Playback {
public:
    // What the playback tells of something it did in place of what was asked, as when the default
    // device plays because the named one is not there.
    class Warning : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Hands an error to the window thread: callable from any thread.
    using Tell = std::function<void(std::exception_ptr)>;

    // The music to play (a module's bytes, or an audio file to read as it plays), and what the
    // window calls it: empty for nothing in particular.
    struct Music {
        MusicSource source;
        QString title;
    };

    // `music` gives the music: it is called once, on the playback's thread, whether or not there
    // is a device, and may `tell` the user of errors that it gets over itself. What it throws stops
    // the music. Each error told or thrown is handed to `report` on the window thread, in its turn,
    // unless the Playback is gone by then; so is the title of the music, to `titled`, before the
    // errors: an empty one when `music` threw, and nothing plays.
    //
    // `device` names the output device to play on (as AudioListOutputDevices names them); empty
    // for the default one. When no device of that name is there at the start, a Warning says so
    // and the default device plays.
    Playback(Scene& scene, std::function<Music(const Tell& tell)> music, Tell report,
             std::function<void(const QString& title)> titled, std::string device = {});
    ~Playback();

    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Asks for the binaural mix, or for the exact one: the sound goes over in a cross-fade of
    // 20 ms. Returns whether the binaural mix is what will be heard. Where OpenAL Soft cannot
    // render it, asking for it returns false and, the first time, reports a BinauralUnavailable;
    // the exact mix plays on. Asked for before the playback's thread has found that out, it
    // returns true, and the report follows once it has. On the window thread.
    bool SetBinaural(bool binaural);

    // Asks for a law other than the binaural mix (which SetBinaural asks for), the distance model
    // of the pan laws, and whether the loudness is matched to the exact mix's: each change a
    // cross-fade of 20 ms, as above. On the window thread.
    void SetLaw(Law law) { mix_.AskLaw(law); }
    void SetDistanceModel(DistanceModel model) { mix_.AskDistanceModel(model); }
    void SetLoudnessMatch(bool match) { mix_.AskLoudnessMatch(match); }

private:
    // How often the window thread looks for errors while the music is being started.
    static constexpr std::chrono::milliseconds kReportInterval{20};

    void Run(std::stop_token stop);
    // Loads the music and plays it; false when `music` threw.
    bool Start(std::stop_token stop);
    // On any thread.
    void Told(std::exception_ptr error);
    void Titled(QString title);
    // On the window thread.
    void HandOverReports();
    // On the window thread: the binaural mix, or nullptr when OpenAL Soft cannot render it.
    std::unique_ptr<BinauralMix> MakeBinauralMix();
    // With mutex_ held: the first time the binaural mix is asked for and is not there, says so;
    // whether it did.
    bool TellBinauralUnavailable();

    // The device's number for AudioInit: the named one's, or the default.
    int DeviceNumber();

    std::string device_;
    std::function<Music(const Tell&)> music_;
    Tell report_;
    std::function<void(const QString&)> titled_;
    MixSwitch mix_;                         // the audio thread mixes through it
    std::unique_ptr<BinauralMix> binaural_; // the window thread's, from the first B on
    bool binauralTried_ = false;
    QTimer reportTimer_; // the window thread's: often during the start, then at the watch's pace

    std::mutex mutex_; // for what follows
    std::vector<std::exception_ptr> reports_;
    std::optional<QString> title_;           // the music's, until handed over
    bool started_ = false;                   // the start is over
    std::exception_ptr binauralUnavailable_; // why the binaural mix is not there, once known
    bool binauralTold_ = false;              // the user has been told that

    std::condition_variable_any wake_; // the playback's thread sleeps on it between two looks

    std::jthread thread_; // last: starts once everything above is there
};

// The program's start: the window first, then the sound. While the start is held, the thread of a
// Playback made meanwhile waits before it sets the audio layer up, until the start is let go or
// kSoundStartHoldLimit has passed: the sound's libraries are then not loaded, nor the music
// decoded, while the window thread makes and shows the window, which they would slow on a
// machine of two cores (the dynamic loader's lock and the process's address space are one). Each
// is called on the window thread.
inline constexpr std::chrono::milliseconds kSoundStartHoldLimit{1000};
void HoldSoundStart();
void LetSoundStart();
