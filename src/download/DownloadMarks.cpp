#include "download/DownloadMarks.h"

#include <QFile>

#ifdef Q_OS_MACOS
#include "download/WebDownloadMarksMac.h"
#else
#include <sys/xattr.h>
#endif

void markAsDownloaded(const QString &package, const QUrl &origin)
{
    const QByteArray path = QFile::encodeName(package);
    const QByteArray location = origin.toEncoded();
#ifdef Q_OS_MACOS
    markAsWebDownload(path.constData(), location.constData());
#else
    // A failure (no extended attributes on this volume) leaves the package as it is.
    ::setxattr(path.constData(), "user.xdg.origin.url", location.constData(), size_t(location.size()), 0);
#endif
}
