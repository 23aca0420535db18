/*
 * Asks statvfs for the volume's free bytes; f_bavail leaves out root's reserve and counts units of
 * f_frsize.
 */
#include "download/files/FreeSpace.h"

#include <QFile>

#include <sys/statvfs.h>

std::optional<qint64> freeSpaceFor(const QString &folder)
{
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) != 0)
        return std::nullopt;
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}
