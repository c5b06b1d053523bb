/*
 * Gathers small writes in one buffer and passes them on when the next piece does not fit. Write
 * goes through Reserve and Commit, Reserve calls Flush to make room, and Flush and WriteAt share
 * one loop that finishes partial writes. The destructor writes nothing, so the caller must end
 * with Flush.
 */
#include "files/filewriter.h"

#include "files/filename.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

void ThrowWriteError(const QString& name, const QString& why)
{
    throw FileWriteError(MessageBytes(QStringLiteral("Cannot write %1: %2").arg(name, why)));
}

void ThrowSystemWriteError(const QString& name, int error)
{
    ThrowWriteError(name, QString::fromLocal8Bit(std::strerror(error)));
}

namespace {

// Writes all of `bytes`, at `offset` unless it is negative; what write() leaves it finishes.
void WriteAll(int descriptor, const QString& name, const char* data, std::size_t bytes, off_t offset = -1)
{
    while (bytes > 0) {
        const ssize_t written =
            offset < 0 ? ::write(descriptor, data, bytes) : ::pwrite(descriptor, data, bytes, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemWriteError(name, errno);
        }
        // A return of 0 sets no errno, so EIO stands in; retrying could loop without end.
        if (written == 0) // not an error the system names, but nothing moves
            ThrowSystemWriteError(name, EIO);
        data += written;
        bytes -= static_cast<std::size_t>(written);
        if (offset >= 0)
            offset += written;
    }
}

} // namespace

FileWriter::FileWriter(int descriptor, QString name)
    : descriptor_(descriptor)
    , name_(std::move(name))
    , buffer_(new char[kBufferBytes])
{
}

FileWriter::~FileWriter() = default;

char* FileWriter::Reserve(std::size_t bytes)
{
    if (bytes > kBufferBytes)
        throw std::logic_error("FileWriter::Reserve: more than one buffer");
    // With 262,000 bytes used, 144 are left, so a request for 200 flushes first and gets the
    // buffer's start.
    if (kBufferBytes - used_ < bytes)
        Flush();
    return buffer_.get() + used_;
}

void FileWriter::Write(const void* data, std::size_t bytes)
{
    const auto* from = static_cast<const char*>(data);
    while (bytes > 0) {
        // Keeps each piece within what Reserve accepts: 600,000 bytes go as 262,144, 262,144 and
        // 75,712.
        const std::size_t piece = std::min(bytes, kBufferBytes);
        std::memcpy(Reserve(piece), from, piece);
        Commit(piece);
        from += piece;
        bytes -= piece;
    }
}

void FileWriter::Flush()
{
    WriteAll(descriptor_, name_, buffer_.get(), used_);
    // Reached only when all bytes went out; if WriteAll throws, used_ keeps its value.
    used_ = 0;
}

void FileWriter::WriteAt(const void* data, std::size_t bytes, std::uint64_t offset)
{
    // pwrite leaves the descriptor's position alone, so a later Flush continues where the last one
    // stopped.
    WriteAll(descriptor_, name_, static_cast<const char*>(data), bytes, static_cast<off_t>(offset));
}
