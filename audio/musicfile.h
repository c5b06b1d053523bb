#pragma once

#include "audio/fileidentity.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

// Where the music comes from: the module built into the program, or a file the user names (a
// tracker module or an audio file, audio/musicdecoder.h), which has to prove that it can serve
// before it replaces the built-in music.

// The file is read into memory whole: larger than any tracker module is likely to be, and room
// for about 50 minutes of CD-quality sound in a WAV file.
inline constexpr qint64 kMaxMusicFileBytes = 512 * 1024 * 1024;

// A music file that cannot serve: its message names the file and says why.
class MusicFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The embedded music module; ResourceNotFound when the build lacks it.
QByteArray EmbeddedMusic();

// The bytes of the music file at `path`, or MusicFileError when it is missing, not a regular file,
// empty, too large or unreadable. Never blocks on a pipe or a device. `path` is a name as
// FileNameFromBytes (audio/filename.h) makes it; the file read is the one those bytes name, and
// `identity`, when given, receives which file it was.
QByteArray ReadMusicFile(const QString& path, FileIdentity* identity = nullptr);

// Throws MusicFileError unless the decoder reads `bytes` as a module or an audio file that makes a
// sound within its first minute. `path` names the file in the message.
void CheckPlayable(const QByteArray& bytes, const QString& path);

// Both of the above.
QByteArray ReadPlayableMusicFile(const QString& path, FileIdentity* identity = nullptr);

// The title of the piece in `bytes` as its file carries it: a module's title, or an audio file's
// title tag. Empty when it has none, and for bytes that are not music.
QString MusicTitle(const QByteArray& bytes);
