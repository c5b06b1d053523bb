#pragma once

#include "lessons/lesson.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

// Plays a lesson's events back in step with the music: told how far the music has come, it gives
// the events that have fallen due since it was last asked. It only moves an index through the
// lesson's events, which it does not own and which must outlive it: no allocation, no lock, so
// that the audio thread may use it.
class LessonCursor {
public:
    static constexpr std::uint64_t kNoMoreEvents = std::numeric_limits<std::uint64_t>::max();

    explicit LessonCursor(std::span<const LessonEvent> events)
        : events_(events)
    {
    }

    // The events not yet given whose frame is at most `frame`, in order: the changes to make before
    // the music's frame `frame` plays. For a block of frames [start, start + n), Advance(start)
    // gives what applies from its first frame on; splitting the block at each NextFrame() below
    // start + n places every change at its own frame.
    std::span<const LessonEvent> Advance(std::uint64_t frame);

    // The frame of the next event not yet given, or kNoMoreEvents.
    std::uint64_t NextFrame() const { return next_ < events_.size() ? events_[next_].frame : kNoMoreEvents; }

    bool Done() const { return next_ == events_.size(); }

    // Back to the first event, for playing the lesson again.
    void Rewind() { next_ = 0; }

private:
    std::span<const LessonEvent> events_;
    std::size_t next_ = 0;
};

// The lesson's events with their frames counted at `rate` rather than at the lesson's own: each
// frame times rate / lesson.sampleRate, rounded down, so that they stay in order. The same events
// for the lesson's own rate.
std::vector<LessonEvent> EventsAtRate(const Lesson& lesson, std::uint32_t rate);
