#include "download/files/PackageTarget.h"

#include "download/texts/DownloadTexts.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

QStringList platformDownloadFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::DownloadLocation);
}

namespace {

// The listed Downloads folder as a folder to write into, made when it is missing.
bool haveDownloadsFolder(const QString &folder, QString *error)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        *error = downloadText::downloadsNotAFolder(folder);
        return false;
    }
    if (::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // A link to a volume that is not mounted: making a folder here would hide the volume.
        *error = downloadText::downloadsUnreachable(folder);
        return false;
    }
    if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    *error = downloadText::downloadsCannotBeMade(folder, errno);
    return false;
}

} // namespace

std::optional<PackagePlace> choosePackagePlace(const QStringList &downloadFolders, QString *error)
{
    const QString packageName = QString::fromLatin1(packageFileName);
    if (!downloadFolders.isEmpty()) {
        const QString folder = downloadFolders.first();
        if (!haveDownloadsFolder(folder, error))
            return std::nullopt;
        return PackagePlace{QDir(folder).filePath(packageName), folder};
    }
    const QString folder = privateFolder(error);
    if (folder.isEmpty())
        return std::nullopt;
    return PackagePlace{QDir(QDir::tempPath()).filePath(packageName), folder};
}

QString privateFolder(QString *error)
{
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("TervinolaInstallHelper-%1").arg(::geteuid()));
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = downloadText::privateFolderCannotBeMade(folder, errno);
        return {};
    }
    // Someone else may have made it first: only a real folder of this user's, closed to all
    // others, will do.
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0) {
        *error = downloadText::privateFolderNotOwn(folder);
        return {};
    }
    return folder;
}
