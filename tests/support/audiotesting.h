#pragma once

// Helpers of the tests of sound: the environment that picks SDL's driver, waiting for the audio
// thread, the disk driver's output, the music played as the window plays it, and the music decoded
// and mixed without the audio layer.

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"
#include "audio/decode/musicfile.h"
#include "audio/engine/audiolayer.h"
#include "audio/mix/mixswitch.h"
#include "audio/mix/spatialdsp.h"
#include "scene/scene.h"
#include "support/samples.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the disk driver wrote: the device's output, interleaved stereo floats.
inline std::vector<float> ReadRawSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return SamplesFromBytes(file.readAll());
}

// SDL's disk driver, writing what the device plays to a file in a folder of its own.
class DiskOutput {
public:
    explicit DiskOutput(const QString& name = QStringLiteral("output.raw")) { SwitchTo(name); }

    // The devices opened from now on write to a new file of this name.
    void SwitchTo(const QString& name) { SwitchToPath(dir_.filePath(name)); }

    // … or to this path.
    void SwitchToPath(const QString& path)
    {
        path_ = path;
        file_.reset();
        file_.emplace("SDL_DISKAUDIOFILE", path_.toStdString());
    }

    const QString& Path() const { return path_; }
    std::vector<float> Samples() const { return ReadRawSamples(path_); }

private:
    QTemporaryDir dir_;
    QString path_;
    ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
    std::optional<ScopedEnv> file_;
};

// The index of the first sample that is not silent; the size when there is none.
inline std::size_t FirstSound(const std::vector<float>& samples)
{
    const auto sound = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
    return static_cast<std::size_t>(sound - samples.begin());
}

// The samples from the first sound on: a recording without the silence before the music started.
inline std::vector<float> FromFirstSound(std::vector<float> samples)
{
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(FirstSound(samples)));
    return samples;
}

// The embedded music loaded into the audio layer; 0 when it refuses it.
inline AudioHandle LoadEmbeddedMusic()
{
    const QByteArray bytes = EmbeddedMusic();
    return AudioLoadMusic(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Plays the embedded music on the initialised layer as the window does: looped, through `mix` (a
// switch reading the window's scene), which must outlive the layer's music. The music's handle, or
// 0 when a step failed.
inline AudioHandle PlayMixedMusic(MixSwitch& mix)
{
    const AudioHandle music = LoadEmbeddedMusic();
    if (!AudioSetLoop(music, true) || !AudioSetMix(music, &mix) || !AudioPlay(music, false))
        return 0;
    return music;
}

// `frames` stereo frames of a module (the embedded music unless given) from its beginning, as a
// plain decode gives them; silence after the end of a module that does not loop. The decoder is
// read kDecodeFrames at a time, as playback and rendering read it: how much it is asked for at
// once changes the last bits of some samples after the first second or so.
inline std::vector<float> PlainDecode(std::size_t frames, bool loop = true,
                                      const QByteArray& bytes = EmbeddedMusic())
{
    std::ostringstream log;
    openmpt::module module(bytes.constData(), static_cast<std::size_t>(bytes.size()), log);
    module.set_repeat_count(loop ? -1 : 0);
    std::vector<float> samples(2 * frames, 0.0f);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min<std::size_t>(kDecodeFrames, frames - done);
        const std::size_t got =
            module.read_interleaved_stereo(kMusicSampleRate, count, samples.data() + 2 * done);
        if (got == 0)
            break;
        done += got;
    }
    return samples;
}
// The embedded music as a channel of its own, outside the layer.
inline std::unique_ptr<MusicChannel> EmbeddedChannel()
{
    const QByteArray bytes = EmbeddedMusic();
    return MusicChannel::Load(bytes.constData(), static_cast<std::size_t>(bytes.size()), kMusicSampleRate, 1);
}

// The built-in music at another speed: a module of its own that starts with the same notes and
// differs from the first row that follows.
inline QByteArray EmbeddedMusicAtAnotherSpeed()
{
    constexpr int kInitialSpeedAt = 0x31; // ticks per row, in the S3M header
    QByteArray bytes = EmbeddedMusic();
    bytes[kInitialSpeedAt] = static_cast<char>(bytes[kInitialSpeedAt] + 2);
    return bytes;
}

// The plain decode with the exact mix applied to it, as playback mixes it with `scene`.
inline std::vector<float> MixedDecode(std::size_t frames, Scene& scene,
                                      const QByteArray& bytes = EmbeddedMusic())
{
    std::vector<float> samples = PlainDecode(frames, true, bytes);
    SpatialDSP(0, 0, samples.data(), static_cast<std::uint32_t>(samples.size() * sizeof(float)), &scene);
    return samples;
}
