#pragma once

#include <QByteArray>

// Reads what is left of an open file, from where it stands to its end, which may have moved since
// the file was measured at `size` bytes. Reads more than `limit` bytes at no time: one byte more
// tells a file larger than that. Retries a read that a signal interrupted.
struct ReadToEndResult {
    QByteArray bytes; // what was read, up to `limit` bytes
    int error = 0;    // errno of a read that failed; 0 when none did
    bool tooLarge = false;
};
ReadToEndResult ReadToEnd(int file, qint64 size, qint64 limit);
