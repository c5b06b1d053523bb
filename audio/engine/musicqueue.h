#pragma once

#include "audio/engine/framering.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <thread>

class MusicChannel;

// The music decoded ahead of the output device. A thread of its own, the decoding thread, decodes
// the music a piece at a time (kDecodeFrames, audio/common/audiosettings.h) into a ring of frames and
// keeps the ring full; the audio thread takes the frames from it as it mixes each block
// (audio/engine/blockpipeline.h). The decoder's uneven work and its allocations, where the music loops, are
// thus off the audio thread. The ring holds decoded frames that no mix has seen: the scene is still read when
// the block is mixed, and the ring adds nothing to the delay between a move of the mouse and its sound.
//
// The decoding thread uses the decoder's side of the music (audio/decode/musicchannel.h) and nothing
// else of it; the audio thread only takes frames. Whatever else changes the music's decoding, or
// the ring, does so inside a Hold.
class MusicQueue {
public:
    // The most frames decoded ahead: about 0.37 s at 44100 Hz, time enough for the decoding thread
    // to be late when the machine is busy. A multiple of kDecodeFrames.
    static constexpr std::size_t kAheadFrames = 16384;

    // How often the decoding thread looks whether the ring has room again.
    static constexpr std::chrono::milliseconds kRefillInterval{10};

    MusicQueue();
    // Ends the decoding thread.
    ~MusicQueue();

    MusicQueue(const MusicQueue&) = delete;
    MusicQueue& operator=(const MusicQueue&) = delete;

    // While a Hold lasts the decoding thread decodes nothing: it finishes the piece it is at and
    // waits. Made on the thread that drives the audio layer.
    class Hold {
    public:
        explicit Hold(MusicQueue& queue);
        // Lets the decoding thread go on at once.
        ~Hold();

        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // The music to decode from now on, where its decoder stands; nullptr for none. The queue
        // does not own it.
        void SetMusic(MusicChannel* music);

        // Drops the frames decoded and not taken. Only while no Take runs (under the output
        // device's lock, or without a device).
        void Clear();

        // Decodes on the calling thread until `frames` frames are ready or the ring is full.
        void Fill(std::size_t frames);

    private:
        MusicQueue& queue_;
        std::unique_lock<std::mutex> lock_;
    };

    // On the audio thread: takes up to `count` decoded frames into `frames`; returns how many.
    // Takes no lock and allocates nothing.
    std::size_t Take(float* frames, std::size_t count) { return ring_.Read(frames, count); }

    // Frames decoded and not taken.
    std::size_t Ready() const { return ring_.Available(); }

private:
    void Run(std::stop_token stop);
    // Decodes a piece into the ring; false when there is no music or no room for it.
    bool DecodePiece();

    FrameRing ring_;
    std::mutex mutex_; // held while a piece decodes, and by a Hold
    std::condition_variable_any wake_;
    std::atomic<int> holds_{0}; // Holds made and not ended: the decoding thread gives way
    bool woken_ = false;        // a Hold has ended since the decoding thread went to sleep
    MusicChannel* music_ = nullptr;
    std::jthread thread_; // last: starts once everything above is there
};
