/*
 * Reads into one buffer that grows until end of file, a failed read or one byte past the limit.
 */
#include "files/filereader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

ReadToEndResult ReadToEnd(int file, qint64 size, qint64 limit)
{
    ReadToEndResult result;
    QByteArray& bytes = result.bytes;
    // The spare byte leaves room for the read that returns 0, so an unchanged file needs no
    // growth: size 100 allocates 101.
    bytes.resize(static_cast<qsizetype>(std::clamp<qint64>(size, 0, limit)) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > limit) {
                result.tooLarge = true;
                break;
            }
            // With limit 1000, 101 doubles to 202, 404 and 808, then stops at 1001.
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(2 * static_cast<qint64>(done), limit + 1)));
        }
        const ssize_t got = ::read(file, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(std::min<qsizetype>(done, static_cast<qsizetype>(limit)));
    return result;
}
