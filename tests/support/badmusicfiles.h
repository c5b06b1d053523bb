#pragma once

// Files that cannot serve as music, each with a part of the message that must name its fault.

#include "audio/decode/musicfile.h"
#include "support/audiofiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

struct BadMusicFile {
    QString what;
    QString path;
    QString why; // a part of the message
};

// The bytes of a FLAC file up to the end of its metadata, where its first frame of sound begins.
inline QByteArray FlacWithoutFrames(const QByteArray& flac)
{
    qsizetype at = 4; // "fLaC"
    for (bool last = false; !last && at + 4 <= flac.size();) {
        const auto header = reinterpret_cast<const unsigned char*>(flac.constData() + at);
        last = header[0] & 0x80;
        at += 4 + (header[1] << 16 | header[2] << 8 | header[3]);
    }
    return flac.left(at);
}

// Makes the files in `dir`.
inline std::vector<BadMusicFile> MakeBadMusicFiles(const QTemporaryDir& dir)
{
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    const QByteArray music = EmbeddedMusic();

    QByteArray corrupted = music; // the header's fields overwritten with noise
    QRandomGenerator noise(7);
    for (int i = 0; i < 96; ++i)
        corrupted[i] = static_cast<char>(noise.bounded(256));
    QByteArray random(4096, '\0');
    for (char& byte : random)
        byte = static_cast<char>(noise.bounded(256));

    std::vector<BadMusicFile> files = {
        {"missing", dir.filePath("missing.s3m"), "there is no such file"},
        {"folder", dir.path(), "it is a folder"},
        {"empty", write("empty.s3m", {}), "it is empty"},
        {"cut in its header", write("header.s3m", music.left(100)), "not a music module"},
        {"cut before its samples", write("cut.s3m", music.left(300)), "makes no sound"},
        {"corrupted", write("corrupted.s3m", corrupted), "not a music module"},
        {"random bytes", write("random.s3m", random), "not a music module"},
        {"text", write("notes.txt", "just some notes\n"), "not a music module"},
    };

    // Audio files that libsndfile reads, written with it, then spoilt.
    const auto tone = [&](const QString& name, int format, int channels, double seconds) {
        const QString path = dir.filePath(name);
        WriteToneFile(path, format, 44100, channels, seconds);
        return path;
    };
    constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const QByteArray flac = ReadWholeFile(tone("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 0.5));
    QByteArray silent = ReadWholeFile(tone("silent.wav", kWav, 2, 0.5));
    const QByteArray header = FlacWithoutFrames(flac);
    std::fill(silent.end() - 2 * 2 * 22050, silent.end(), '\0'); // its samples, the last bytes
    files.insert(files.end(),
                 {
                     {"3-channel WAV", tone("three.wav", kWav, 3, 0.2),
                      "it has 3 channels; Vortelle plays mono and stereo sound"},
                     {"WAV without frames", tone("none.wav", kWav, 2, 0.0), "it holds no sound"},
                     {"silent WAV", write("silent.wav", silent), "makes no sound"},
                     {"FLAC cut in its header", write("header.flac", flac.left(20)),
                      "not a music module or an audio file"},
                     {"FLAC cut before its frames", write("frameless.flac", header), "makes no sound"},
                 });

    // Enormous: a sparse file takes no room on the disk.
    QFile enormous(dir.filePath("enormous.s3m"));
    enormous.open(QIODevice::WriteOnly);
    enormous.resize(kMaxModuleFileBytes + 1);
    files.push_back({"enormous", enormous.fileName(), "too large"});

    // A pipe that nobody writes to: opening it would wait for ever.
    const QString fifo = dir.filePath("pipe.s3m");
    if (mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0)
        files.push_back({"pipe", fifo, "it is a pipe"});

    // Unreadable: only where permissions bind, which they do not for root.
    if (geteuid() != 0) {
        const QString locked = write("locked.s3m", music);
        QFile::setPermissions(locked, {});
        files.push_back({"unreadable", locked, "ermission denied"});
    }
    return files;
}
