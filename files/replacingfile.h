#pragma once

#include "files/fileidentity.h"
#include "files/filewriter.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The target exists, and replacing it was not allowed.
class FileExistsError : public FileWriteError {
public:
    using FileWriteError::FileWriteError;
};

// A new file for a name, written under a temporary name in the same folder and put in the name's
// place only when it is complete: whatever stops the writing before Commit leaves the name as it
// was, and no temporary file behind (see RemoveTemporaryFileOnSignals for the signals that end the
// program).
//
// A symbolic link is followed, link after link: the file it leads to is the one replaced, in its
// own folder, and the link stays as it was, leading to the new file (a link that leads nowhere
// gets a new file where it leads). The target must be a new name or, when replacing is allowed, a
// regular file. The new file has the permissions that a newly created file gets (0666 less the
// umask).
class ReplacingFile {
public:
    // Throws FileWriteError when the target is a folder, a pipe, a device or a socket, when it is
    // the file `keep` (compared as files, under any name), when a link leads through /proc (to a
    // file a process has open, as /dev/stdout does), or when the temporary file cannot be made;
    // FileExistsError when the target exists and `replace` is false.
    ReplacingFile(const QString& target, bool replace, std::optional<FileIdentity> keep = {});
    ~ReplacingFile();

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The temporary file, open for writing.
    int Descriptor() const { return descriptor_; }

    // The target as messages call it: its name in quotes.
    const QString& Name() const { return name_; }

    // Puts what was written on the disk (fsync) and then in the target's place in one step. When
    // replacing is not allowed and the target has appeared meanwhile, throws FileExistsError: in
    // the same step on Linux (renameat2); elsewhere, and on a file system that cannot, by a look
    // before the rename, which a file created between the two escapes.
    void Commit();

private:
    void CommitWithoutReplacing();

    QString name_;
    QByteArray target_;
    QByteArray temporary_;
    QByteArray folder_;
    bool replace_;
    int descriptor_ = -1;
    bool committed_ = false;
};

// When `target`, or where its symbolic links lead, is a pipe or a character device (such as
// /dev/null, or /dev/stdout on a pipe): that file opened for writing into, as standard output is
// written into; nothing is replaced. Nothing for any other target, which a ReplacingFile replaces.
// Throws FileWriteError when it cannot be opened, and for a pipe that no program reads.
std::optional<int> OpenPipeOrDevice(const QString& target);

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary file of the ReplacingFile being
// written, if there is one, and then end the program as the signal would have. Leaves alone a
// signal that is ignored (as nohup ignores SIGHUP).
void RemoveTemporaryFileOnSignals();
