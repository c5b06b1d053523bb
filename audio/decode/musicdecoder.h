#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A file open for reading, shared by whatever reads it: each reader reads at offsets of its own
// (pread), so none moves another's place. Closed when the last one lets it go.
class OpenFile {
public:
    // Takes the descriptor over; `name` is the file's, for messages.
    explicit OpenFile(int descriptor, QString name = {})
        : descriptor_(descriptor)
        , name_(std::move(name))
    {
    }
    ~OpenFile();

    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int Descriptor() const { return descriptor_; }
    const QString& Name() const { return name_; }

    // True the first time only, from whichever reader: for what is said once of the file.
    bool FirstTime() const { return !told_.exchange(true); }

private:
    int descriptor_;
    QString name_;
    mutable std::atomic<bool> told_{false};
};

// The music to decode: bytes in memory (a module, which its decoder needs whole, or the built-in
// music), or an audio file, which is read from the file as it plays.
struct MusicSource {
    MusicSource() = default;
    MusicSource(QByteArray inMemory) // NOLINT(google-explicit-constructor): bytes are music too
        : bytes(std::move(inMemory))
    {
    }

    bool IsEmpty() const { return !file && bytes.isEmpty(); }

    QByteArray bytes;
    std::shared_ptr<const OpenFile> file; // when set, the music is read from it and `bytes` is empty
};

// What a MusicChannel (audio/decode/musicchannel.h) decodes: a tracker module through libopenmpt, or an
// ordinary audio file through AudioFileDecoder (audio/decode/audiofiledecoder.h), as interleaved stereo
// 32-bit float frames at the output rate.
//
// The bytes are told apart by their header before either decoder reads them: what libopenmpt's
// probe takes for a module is a module; otherwise what libsndfile reads as audio is an audio file
// (a WAV, FLAC, Ogg or MP3 file, whose header no module format shares); only what neither
// recognises is offered to libopenmpt's own loaders, which read some old formats that have no
// header to probe.
//
// Owned by one thread at a time.
class MusicDecoder {
public:
    virtual ~MusicDecoder() = default;

    // Decodes up to `frames` frames into `out`: all of them, unless the music ends on the way and
    // does not loop. Returns the number decoded; what follows them in `out` may have been written.
    virtual std::size_t Read(float* out, std::size_t frames) = 0;

    // Whether the music starts again from its beginning when it reaches its end.
    virtual void SetLoop(bool loop) = 0;
    virtual void Rewind() = 0;
    // Goes to `seconds` from the music's beginning.
    virtual void SeekSeconds(double seconds) = 0;

    virtual double DurationSeconds() const = 0;
    // The piece's title as the file carries it, without the spaces around it; empty when it has
    // none.
    virtual QString Title() const = 0;
    // What the listener is to be told of how the music plays, in a sentence without its full stop,
    // as that a part of the file is left out; empty when nothing.
    virtual QString Remark() const { return {}; }
};

// How many bytes of a file's beginning ProbedAsModule looks at, at most.
std::size_t ModuleProbeBytes();
// Whether libopenmpt's probe takes a file of `fileSize` bytes that begins with the `size` bytes at
// `data` for a module.
bool ProbedAsModule(const void* data, std::size_t size, std::uint64_t fileSize);

// The decoder for `bytes`, which it keeps a copy of; nullptr, with the reason in `why`, when they
// are neither a module nor an audio file that it can play.
std::unique_ptr<MusicDecoder> OpenMusicDecoder(const void* data, std::size_t size, int sampleRate,
                                               QString* why = nullptr);

// The same for a source: its bytes as above, or its file, which is an audio file (MusicSource's
// maker has told it apart from a module) and which the decoder reads as it plays.
std::unique_ptr<MusicDecoder> OpenMusicDecoder(const MusicSource& source, int sampleRate,
                                               QString* why = nullptr);

// Whether libsndfile (or libmpg123) reads the open file as audio, whether or not it can play.
bool ReadsAsAudio(const std::shared_ptr<const OpenFile>& file, int sampleRate);

// The file name extensions of the music that the program plays, as the decoders' libraries list
// them: libopenmpt's modules, libsndfile's audio formats (but its header-less raw one, whose layout
// a file does not carry), Ogg's usual names and MP3 (libmpg123). Lower case without the dot,
// sorted, each once.
QStringList PlayableExtensions();

// The functions above are the decoders' module's (audio/decode/decodersmodule.h), opened the first
// time one of them is called. Where it cannot be opened, said once on standard error, no music
// probes or opens, and the reason is what OpenMusicDecoder gives.
