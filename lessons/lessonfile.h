#pragma once

// A lesson's file: JSON, its fields described in docs/lessons.md.

#include "lessons/lesson.h"

#include <QByteArray>
#include <QString>

// The lesson as the file's bytes. Each float is written as the shortest decimal that reads back as
// the same float (std::to_chars), in a JSON string: a JSON number is a double to most readers,
// Qt's among them, and loses the sign of -0.
QByteArray LessonToJson(const Lesson& lesson);

// Saves the lesson at `path` whole or not at all: written beside it under a temporary name and put
// in its place only when complete (files/replacingfile.h), so that an existing file is replaced
// whole and a save that fails, however it fails, leaves what was there. Throws FileWriteError
// (files/filewriter.h) naming the file, and first, writing nothing, a LessonError "Cannot save the
// lesson NAME: WHY" for a lesson that ReadLesson would refuse (a value that is not finite or out of
// its range, events out of order).
void SaveLesson(const Lesson& lesson, const QString& path);

// The lesson that `json` holds, read from the file called `name` (for the messages). Throws a
// LessonError of one line, "Cannot read the lesson NAME: WHY", when the bytes are not JSON, are cut
// short, carry another format's tag or a version newer than kLessonVersion, or when a field is
// missing, of the wrong type, unknown, not finite or out of its range, or the events are out of order.
Lesson LessonFromJson(const QByteArray& json, const QString& name);

// Reads the lesson file at `path` (a name as files/filename.h makes them); throws LessonError as
// LessonFromJson does, and when the file cannot be read.
Lesson ReadLesson(const QString& path);
