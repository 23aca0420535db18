#include "download/PackageTarget.h"

#include <QDir>
#include <QStandardPaths>

QStringList platformDownloadFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
}

QString packageTargetFolder(const QStringList &downloadFolders)
{
    return downloadFolders.isEmpty() ? QDir::tempPath() : downloadFolders.first();
}

QString packageTargetPath(const QStringList &downloadFolders)
{
    return QDir(packageTargetFolder(downloadFolders)).filePath(QString::fromLatin1(packageFileName));
}
