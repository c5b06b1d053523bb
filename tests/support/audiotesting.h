#pragma once

// Helpers of the tests of sound: the environment that picks SDL's driver, waiting for the audio
// thread, the disk driver's output, and the embedded music decoded without the audio layer.

#include "audio/playback.h"
#include "support/samples.h"

#include <libopenmpt/libopenmpt.hpp>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

// `frames` stereo frames of the embedded music from its beginning, as a plain decode gives them.
inline std::vector<float> PlainDecode(std::size_t frames, bool loop = true)
{
    const QByteArray bytes = EmbeddedMusic();
    std::ostringstream log;
    openmpt::module module(bytes.constData(), static_cast<std::size_t>(bytes.size()), log);
    module.set_repeat_count(loop ? -1 : 0);
    std::vector<float> samples(2 * frames, 0.0f);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t got = module.read_interleaved_stereo(kMusicSampleRate, frames - done,
                                                               samples.data() + 2 * done);
        if (got == 0)
            break;
        done += got;
    }
    return samples;
}
