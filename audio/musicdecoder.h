#pragma once

#include <QString>

#include <cstddef>
#include <memory>

// What a MusicChannel (audio/musicchannel.h) decodes: a tracker module through libopenmpt, or an
// ordinary audio file through AudioFileDecoder (audio/audiofiledecoder.h), as interleaved stereo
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

    virtual double DurationSeconds() const = 0;
    // The piece's title as the file carries it, without the spaces around it; empty when it has
    // none.
    virtual QString Title() const = 0;
};

// The decoder for `bytes`, which it keeps a copy of; nullptr, with the reason in `why`, when they
// are neither a module nor an audio file that it can play.
std::unique_ptr<MusicDecoder> OpenMusicDecoder(const void* data, std::size_t size, int sampleRate,
                                               QString* why = nullptr);
