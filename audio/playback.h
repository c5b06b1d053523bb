#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// The fixed values of the music's playback.
inline constexpr int kMusicDevice = 1; // the system's default output device
inline constexpr int kMusicSampleRate = 44100;
inline constexpr int kSpatialDspPriority = 1;

// A music file given by the user that cannot serve: its message names the file and says why.
class MusicFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of the music file at `path`, or MusicFileError when it cannot be read.
QByteArray ReadMusicFile(const QString& path);

// The error for a file whose bytes the decoder does not read as a module.
MusicFileError NotAModule(const QString& path);

// The embedded music module; ResourceNotFound when the build lacks it.
QByteArray EmbeddedMusic();
