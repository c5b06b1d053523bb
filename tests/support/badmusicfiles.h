#pragma once

// Files that cannot serve as music, each with a part of the message that must name its fault.

#include "audio/musicfile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

struct BadMusicFile {
    QString what;
    QString path;
    QString why; // a part of the message
};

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

    // Enormous: a sparse file takes no room on the disk.
    QFile enormous(dir.filePath("enormous.s3m"));
    enormous.open(QIODevice::WriteOnly);
    enormous.resize(kMaxMusicFileBytes + 1);
    files.push_back({"enormous", enormous.fileName(), "too large"});

    // A pipe that nobody writes to: opening it would wait for ever.
    const QString fifo = dir.filePath("pipe.s3m");
    if (mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0)
        files.push_back({"pipe", fifo, "not a regular file"});

    // Unreadable: only where permissions bind, which they do not for root.
    if (geteuid() != 0) {
        const QString locked = write("locked.s3m", music);
        QFile::setPermissions(locked, {});
        files.push_back({"unreadable", locked, "ermission denied"});
    }
    return files;
}
