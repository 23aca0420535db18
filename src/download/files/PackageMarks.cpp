// Elsewhere than macOS: the freedesktop attribute of where a download came from.

#include "download/files/PackageMarks.h"

#include <QFile>

#include <sys/xattr.h>

void markAsDownloaded(const QString &package, const QUrl &origin)
{
    const QByteArray path = QFile::encodeName(package);
    const QByteArray location = origin.toEncoded();
    // A failure (no extended attributes on this volume) leaves the package as it is.
    ::setxattr(path.constData(), "user.xdg.origin.url", location.constData(), size_t(location.size()), 0);
}
