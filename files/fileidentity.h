#pragma once

#include <sys/stat.h>

// A file as the system knows it, whatever names lead to it: two names are the same file when they
// have the same identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity IdentityOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino};
}
