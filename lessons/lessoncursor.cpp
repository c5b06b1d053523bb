#include "lessons/lessoncursor.h"

std::span<const LessonEvent> LessonCursor::Advance(std::uint64_t frame)
{
    const std::size_t first = next_;
    while (next_ < events_.size() && events_[next_].frame <= frame)
        ++next_;
    return events_.subspan(first, next_ - first);
}
