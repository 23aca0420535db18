/*
 * Judges a file by its open descriptor, and a name by whether its device and inode match that
 * descriptor's.
 */
#include "download/files/OwnFile.h"

#include <unistd.h>

bool isOwnRegularFile(const struct stat &status)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid();
}

int openOwnFile(const QByteArray &path, int flags)
{
    const int descriptor = ::open(path.constData(), flags | ownFileFlags);
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !isOwnRegularFile(status))) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool stillNamedBy(int descriptor, const QByteArray &path)
{
    struct stat opened {
    }, named{};
    // lstat does not follow links, so even a link to this very file counts as a different one.
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}
