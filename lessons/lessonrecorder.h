#pragma once

#include "lessons/lesson.h"

#include <QString>

#include <cstdint>

// Collects a lesson on the window thread, change by change as the user makes them: each is kept,
// none merged with the one before, and keeping one costs an append to a vector. The lesson can be
// saved at any moment, as complete as it is then.
class LessonRecorder {
public:
    // `start`: where everything stands as the recording begins; `musicFile` as in Lesson.
    LessonRecorder(std::uint32_t sampleRate, QString musicFile, const LessonState& start);

    // Keeps a change made at `frame` of the music. A frame before the last change's (a clock that
    // stepped back) is taken as the last change's frame, so that the events stay in order and play
    // back in the order they came.
    void Record(std::uint64_t frame, const LessonChange& change);

    const Lesson& Recorded() const { return lesson_; }

    // SaveLesson (lessons/lessonfile.h) of what is recorded so far.
    void Save(const QString& path) const;

private:
    Lesson lesson_;
};
