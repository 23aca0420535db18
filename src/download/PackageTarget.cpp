#include "download/PackageTarget.h"

#include "shared/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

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

QString partialFolder(const QStringList &downloadFolders, QString *error)
{
    if (!downloadFolders.isEmpty() && QFileInfo(downloadFolders.first()).isDir())
        return downloadFolders.first();
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("TervinolaInstallHelper-%1").arg(::geteuid()));
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden: %2")
                     .arg(QDir::toNativeSeparators(folder), fileSystemErrorText(errno));
        return {};
    }
    // Someone else may have made it first: only a real folder of this user's, closed to all
    // others, will do.
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0) {
        *error = QStringLiteral("Der Ordner „%1“ gehört nicht allein diesem Benutzer. Bitte entfernen Sie ihn und "
                                "versuchen Sie es erneut.")
                     .arg(QDir::toNativeSeparators(folder));
        return {};
    }
    return folder;
}
