#include "lessons/lessoncursor.h"

std::span<const LessonEvent> LessonCursor::Advance(std::uint64_t frame)
{
    const std::size_t first = next_;
    while (next_ < events_.size() && events_[next_].frame <= frame)
        ++next_;
    return events_.subspan(first, next_ - first);
}

std::vector<LessonEvent> EventsAtRate(const Lesson& lesson, std::uint32_t rate)
{
    std::vector<LessonEvent> events = lesson.events;
    if (rate == lesson.sampleRate)
        return events;
    // A frame is at most a week at the lesson's rate, below 2^43, and a rate below 2^24: the
    // product fits.
    for (LessonEvent& event : events)
        event.frame = event.frame * rate / lesson.sampleRate;
    return events;
}
