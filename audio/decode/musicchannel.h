#pragma once

#include "audio/common/dspcallback.h"
#include "audio/decode/musicdecoder.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One piece of music, a tracker module or an audio file (audio/decode/musicdecoder.h), decoded to stereo
// 32-bit float frames for the mix (audio/engine/blockpipeline.h).
//
// One thread at a time decodes it: in playback the audio layer's decoding thread
// (audio/engine/musicqueue.h), in a render the thread that renders. BadSamples may be read by any
// thread.
class MusicChannel {
public:
    // nullptr, with the reason in `why`, when the bytes are neither a module nor an audio file
    // that the decoder plays. The bytes are not needed once it returns.
    static std::unique_ptr<MusicChannel> Load(const void* data, std::size_t size, int sampleRate,
                                              AudioHandle handle, QString* why = nullptr);
    // The same for a source (audio/decode/musicdecoder.h): an audio file in it is read as the music plays.
    static std::unique_ptr<MusicChannel> Load(const MusicSource& source, int sampleRate, AudioHandle handle,
                                              QString* why = nullptr);
    ~MusicChannel();

    MusicChannel(const MusicChannel&) = delete;
    MusicChannel& operator=(const MusicChannel&) = delete;

    AudioHandle Handle() const { return handle_; }

    // Whether the music starts again from its beginning when it reaches its end.
    void SetLoop(bool loop);
    void Rewind();

    // Decodes the next `frames` frames into `out`. The decoder is read kDecodeFrames at a time
    // (audio/common/audiosettings.h) whatever `frames` is, so the music is the same to the bit however
    // it is taken. Frames past the end of music that does not loop are silent. Returns the
    // number of frames the music still had. A decoded sample that the input's rule of
    // audio/common/samplesanitiser.h refuses (not a finite number, or far beyond full scale) is silence
    // here, before any mix sees it, and counted in BadSamples; every other sample is the decoder's,
    // to the bit.
    // Takes no lock and allocates nothing of its own. The module decoder allocates when a looping
    // module starts again: twice at each loop point of the built-in music, counted over three
    // passes.
    std::size_t Decode(float* out, std::size_t frames);

    // Whether music that does not loop has been decoded to its end.
    bool Ended() const { return ended_ && staged_ == stagedEnd_; }
    // Any thread: the decoded samples replaced with silence so far, each pass of a loop counted
    // again.
    std::uint64_t BadSamples() const { return badSamples_.load(std::memory_order_relaxed); }
    double DurationSeconds() const;
    // The piece's title as its file carries it; empty when it has none.
    QString Title() const;

private:
    MusicChannel(std::unique_ptr<MusicDecoder> decoder, AudioHandle handle);
    std::size_t ReadPiece(float* out);

    const AudioHandle handle_;
    std::unique_ptr<MusicDecoder> decoder_;
    bool ended_ = false;        // the decoder has come to the end of music that does not loop
    std::vector<float> piece_;  // the last piece read, for a caller that takes less than a piece
    std::size_t staged_ = 0;    // its frames from here …
    std::size_t stagedEnd_ = 0; // … to here are still to be handed out
    std::atomic<std::uint64_t> badSamples_{0};
};
