#pragma once

#include "audio/decode/musicdecoder.h"
#include "files/fileidentity.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Where the music comes from: the module built into the program, or a file the user names (a
// tracker module or an audio file, audio/decode/musicdecoder.h), which has to prove that it can serve
// before it replaces the built-in music.

// A tracker module is read into memory whole, as its decoder needs it: 512 MiB is far larger than
// any module is likely to be. An audio file is read as it plays, and may be of any size.
inline constexpr qint64 kMaxModuleFileBytes = qint64{512} * 1024 * 1024;

// A music file that cannot serve: its message names the file and says why.
class MusicFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The embedded music module; ResourceNotFound when the build lacks it.
QByteArray EmbeddedMusic();

// The music file at `path`, or MusicFileError when it is missing, not a regular file, empty,
// unreadable, or not an audio file and too large for a module. An audio file (what libsndfile
// reads and libopenmpt's probe does not take for a module) stays open, to be read as it plays;
// anything else is read into memory, for the module decoder. Never blocks on a pipe or a device.
// `path` is a name as FileNameFromBytes (files/filename.h) makes it; the file read is the one
// those bytes name, and `identity`, when given, receives which file it was.
MusicSource ReadMusicFile(const QString& path, FileIdentity* identity = nullptr);

// Throws MusicFileError unless the decoder reads `music` as a module or an audio file that makes a
// sound: it listens at a few places spread over the music, never the whole of it, so a quiet
// start is no fault. `path` names the file in the message. Returns what the listener is to be told
// of how it plays (MusicDecoder::Remark), empty when nothing.
QString CheckPlayable(const MusicSource& music, const QString& path);

// Both of the above; a remark of CheckPlayable's is written as one line to standard error.
MusicSource ReadPlayableMusicFile(const QString& path, FileIdentity* identity = nullptr);

// The title of the piece in `music` as its file carries it: a module's title, or an audio file's
// title tag. Empty when it has none, and for bytes that are not music.
QString MusicTitle(const MusicSource& music);
