#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class OpenFile;

// An ordinary audio file (WAV, FLAC, Ogg Vorbis, Opus, MP3 and the other formats that libsndfile
// reads) decoded to interleaved stereo 32-bit float frames at the output rate.
//
// A mono file plays as both channels alike; a file with more than two channels is refused. A file
// at another rate is converted with libsamplerate; one at the output rate is read as it is, so
// its frames are the file's own samples, exactly. Looping starts the file again from its
// beginning, through the converter without a break.
//
// A file is read as it plays, a chunk at a time, from an open file (audio/decode/musicdecoder.h): the
// memory it takes does not grow with its length. Bytes in memory are read in place.
//
// Owned by one thread at a time, like the module decoder.
class AudioFileDecoder {
public:
    // The lowest and highest rates a file may have: the converter goes up or down by at most a
    // factor of 256.
    static int LowestRate(int outputRate) { return (outputRate + 255) / 256; }
    static std::int64_t HighestRate(int outputRate) { return std::int64_t{outputRate} * 256; }

    // nullptr, with the reason in `why`, when libsndfile does not read the bytes as audio, or when
    // they hold no frames, more than two channels or a rate the converter cannot take. `audio`,
    // when given, tells whether libsndfile read them as audio, whether or not they can play. The
    // decoder keeps its own copy of the bytes (which QByteArray shares, not copies).
    static std::unique_ptr<AudioFileDecoder> Open(const QByteArray& bytes, int outputRate, QString* why,
                                                  bool* audio = nullptr);
    // The same for an open file, which the decoder reads as it plays and keeps open.
    static std::unique_ptr<AudioFileDecoder> Open(std::shared_ptr<const OpenFile> file, int outputRate,
                                                  QString* why, bool* audio = nullptr);
    ~AudioFileDecoder();

    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // Fills `out` with the next `frames` frames; past the end of a file that does not loop, with
    // silence. Returns the number of frames that came from the file.
    std::size_t Read(float* out, std::size_t frames);

    void SetLoop(bool loop);
    void Rewind();
    // Goes to `frame` of the file (at its own rate); the end of the file past its last frame.
    void Seek(std::int64_t frame);
    bool Ended() const { return ended_; }

    double DurationSeconds() const;
    QString Title() const;
    int SourceRate() const;
    int SourceChannels() const;
    std::int64_t SourceFrames() const;
    // The streams in the file after its first, which libsndfile does not play: chained Ogg
    // streams. Counted at each call, by a walk over the file's pages.
    int StreamsLeftOut() const;

private:
    struct Source;
    explicit AudioFileDecoder(std::unique_ptr<Source> source);
    static std::unique_ptr<AudioFileDecoder> Open(std::unique_ptr<Source> source, int outputRate,
                                                  QString* why, bool* audio);

    // Reads up to `frames` frames of the file, as stereo, into `out`; at the end of a looping file
    // it goes on from the beginning. Fewer only at the end of a file that does not loop.
    std::size_t ReadSource(float* out, std::size_t frames);
    std::size_t ReadConverted(float* out, std::size_t frames);

    std::unique_ptr<Source> source_;
    bool loop_ = false;
    bool ended_ = false;
    bool sourceEnded_ = false; // the converter has had the file's last frame
};
