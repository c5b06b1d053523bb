#pragma once

#include <QString>

#include <sys/stat.h>

// What a file of this type is, as a message that refuses it says: "it is a folder", "it is a
// pipe", "it is a device", "it is a socket"; empty for a regular file or any other type (a link).
QString SpecialFileType(mode_t mode);
