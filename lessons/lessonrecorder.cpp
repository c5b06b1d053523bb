/*
 * Gathers changes into one Lesson, in the order they arrive, and hands it to SaveLesson on request
 * without altering it.
 */
#include "lessons/lessonrecorder.h"

#include "lessons/lessonfile.h"

#include <algorithm>
#include <utility>

LessonRecorder::LessonRecorder(std::uint32_t sampleRate, QString musicFile, const LessonState& start)
{
    lesson_.sampleRate = sampleRate;
    lesson_.musicFile = std::move(musicFile);
    lesson_.start = start;
    // A few minutes of dragging without a reallocation.
    lesson_.events.reserve(4096);
}

void LessonRecorder::Record(std::uint64_t frame, const LessonChange& change)
{
    // Frames 500 and then 480 are kept as 500 and 500; falling frames would make SaveLesson refuse
    // the lesson.
    if (!lesson_.events.empty())
        frame = std::max(frame, lesson_.events.back().frame);
    lesson_.events.push_back(LessonEvent{frame, change});
}

void LessonRecorder::Save(const QString& path) const
{
    SaveLesson(lesson_, path);
}
