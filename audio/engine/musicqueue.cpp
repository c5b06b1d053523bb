/*
 * Tops up a ring of decoded frames from a background thread, so that the audio thread only copies
 * them out. Run keeps the mutex while it decodes and releases it in its wait. A Hold takes that
 * same mutex before it touches the music or the ring.
 */
#include "audio/engine/musicqueue.h"

#include "audio/common/audiosettings.h"
#include "audio/decode/musicchannel.h"

static_assert(MusicQueue::kAheadFrames % kDecodeFrames == 0, "the ring holds whole pieces");
static_assert((MusicQueue::kAheadFrames & (MusicQueue::kAheadFrames - 1)) == 0, "a power of two");

MusicQueue::MusicQueue()
    : ring_(kAheadFrames)
    , thread_([this](std::stop_token stop) { Run(stop); })
{
}

MusicQueue::~MusicQueue()
{
    thread_.request_stop();
    thread_.join();
}

void MusicQueue::Run(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // A piece after another while there is room, giving way to a Hold between two.
        if (holds_.load(std::memory_order_relaxed) == 0 && DecodePiece())
            continue;
        woken_ = false;
        // The wait releases the mutex, which lets a Hold in. Take notifies nobody, so the timeout
        // is what finds the room it made.
        wake_.wait_for(lock, stop, kRefillInterval,
                       [this] { return woken_ && holds_.load(std::memory_order_relaxed) == 0; });
    }
}

bool MusicQueue::DecodePiece()
{
    const auto piece = static_cast<std::size_t>(kDecodeFrames);
    std::size_t room = 0;
    float* place = ring_.WritePlace(room);
    // The ring is written a whole piece at a time, so the room at its end is whole pieces too.
    if (!music_ || room < piece)
        return false;
    music_->Decode(place, piece);
    ring_.Commit(piece);
    return true;
}

MusicQueue::Hold::Hold(MusicQueue& queue)
    : queue_(queue)
{
    // Counted before locking: Run keeps the mutex from piece to piece, so without the count a Hold
    // would wait until the ring was full.
    queue_.holds_.fetch_add(1, std::memory_order_relaxed);
    lock_ = std::unique_lock(queue_.mutex_);
}

MusicQueue::Hold::~Hold()
{
    queue_.holds_.fetch_sub(1, std::memory_order_relaxed);
    queue_.woken_ = true;
    lock_.unlock();
    queue_.wake_.notify_all();
}

void MusicQueue::Hold::SetMusic(MusicChannel* music)
{
    queue_.music_ = music;
}

void MusicQueue::Hold::Clear()
{
    queue_.ring_.Clear();
}

void MusicQueue::Hold::Fill(std::size_t frames)
{
    // Adds whole pieces, so it can pass `frames`; without music it ends short.
    while (queue_.ring_.Available() < frames && queue_.DecodePiece()) {
    }
}
