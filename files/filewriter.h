#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

// A file that cannot be written: the message names it and gives the system's reason.
class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot write NAME: WHY", where `name` is the file as messages call it (a quoted file name, or
// "standard output").
[[noreturn]] void ThrowWriteError(const QString& name, const QString& why);

// … with the system's reason for the error number `error`.
[[noreturn]] void ThrowSystemWriteError(const QString& name, int error);

// Writes bytes to a file descriptor in large pieces: few system calls, whatever the size of the
// pieces it is given. Every error throws FileWriteError naming the file.
//
// It writes on the caller's thread. Measured on a rendering (bench/bench_audio.cpp), a thread of
// its own for the writing, or O_DIRECT, saved no processor time and no time to the end of the
// sync; what the file costs is the system's copying into its cache and the sync.
class FileWriter {
public:
    // Bytes gathered before they are written; also the most one Reserve may ask for.
    static constexpr std::size_t kBufferBytes = 256 * 1024;

    // `name`: the file as messages call it. Does not own the descriptor.
    FileWriter(int descriptor, QString name);
    ~FileWriter();

    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Room for `bytes` more bytes, at most kBufferBytes; Commit says how many of them were filled.
    // Writing straight into this room saves a copy.
    char* Reserve(std::size_t bytes);
    void Commit(std::size_t bytes) { used_ += bytes; }

    void Write(const void* data, std::size_t bytes);

    // Writes out everything committed so far.
    void Flush();

    // Writes `bytes` at `offset` of the file: for a header whose numbers are known only at the end.
    // The file must be seekable; call it after Flush.
    void WriteAt(const void* data, std::size_t bytes, std::uint64_t offset);

    const QString& Name() const { return name_; }

private:
    int descriptor_;
    QString name_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};
