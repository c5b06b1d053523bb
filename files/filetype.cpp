/*
 * Tests the mode's type bits in turn; character and block devices share one answer, and no match
 * gives a null string.
 */
#include "files/filetype.h"

QString SpecialFileType(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket");
    return {};
}
