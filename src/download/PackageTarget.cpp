#include "download/PackageTarget.h"

#include "shared/FileSystemError.h"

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

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The listed Downloads folder as a folder to write into, made when it is missing.
bool haveDownloadsFolder(const QString &folder, QString *error)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return true;
        *error = QStringLiteral("Der Download-Ordner „%1“ ist kein Ordner. Bitte entfernen Sie die Datei dort und "
                                "versuchen Sie es erneut.")
                     .arg(shown(folder));
        return false;
    }
    if (::lstat(name.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // A link to a volume that is not mounted: making a folder here would hide the volume.
        *error = QStringLiteral("Der Download-Ordner „%1“ verweist auf einen Ort, der nicht erreichbar ist (etwa ein "
                                "nicht angeschlossenes Laufwerk). Bitte schließen Sie das Laufwerk an und versuchen "
                                "Sie es erneut.")
                     .arg(shown(folder));
        return false;
    }
    if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST)
        return true;
    *error = folderFailureText(QStringLiteral("Der Download-Ordner „%1“ fehlt und kann nicht angelegt werden"), folder,
                               errno);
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
        *error = folderFailureText(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden"), folder, errno);
        return {};
    }
    // Someone else may have made it first: only a real folder of this user's, closed to all
    // others, will do.
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0) {
        *error = QStringLiteral("Der Ordner „%1“ gehört nicht allein diesem Benutzer. Bitte entfernen Sie ihn und "
                                "versuchen Sie es erneut.")
                     .arg(shown(folder));
        return {};
    }
    return folder;
}
