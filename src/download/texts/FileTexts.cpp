// The package's files and folders, each named, with the system's reason in German.

#include "download/texts/DownloadTexts.h"

#include "shared/FileSystemError.h"

#include <QDir>
#include <QLocale>

#include <cmath>

namespace downloadText {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

enum class Rounding { down, up };

// Decimal megabytes with one place, as Finder shows sizes, rounded so that a figure never
// promises more room than there is.
QString megabytes(qint64 bytes, Rounding rounding)
{
    const double tenths = double(bytes) / 1e5;
    const double rounded = (rounding == Rounding::up ? std::ceil(tenths) : std::floor(tenths)) / 10;
    return QLocale(QLocale::German, QLocale::Germany).toString(rounded, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

QString tooLittleRoom(const QString &folder, qint64 size, qint64 missing, qint64 free, qint64 toFree)
{
    const QString still =
        missing < size ? QStringLiteral(", davon fehlen noch %1").arg(megabytes(missing, Rounding::up)) : QString();
    return QStringLiteral("Im Ordner „%1“ ist nicht genug Platz für das Paket: Es ist %2 groß%3, frei sind nur %4. "
                          "Bitte schaffen Sie dort mindestens %5 Platz und versuchen Sie es erneut.")
        .arg(shown(folder), megabytes(size, Rounding::up), still, megabytes(free, Rounding::down),
             megabytes(toFree, Rounding::up));
}

QString downloadsNotAFolder(const QString &folder)
{
    return QStringLiteral("Der Download-Ordner „%1“ ist kein Ordner. Bitte entfernen Sie die Datei dort und "
                          "versuchen Sie es erneut.")
        .arg(shown(folder));
}

QString downloadsUnreachable(const QString &folder)
{
    return QStringLiteral("Der Download-Ordner „%1“ verweist auf einen Ort, der nicht erreichbar ist (etwa ein "
                          "nicht angeschlossenes Laufwerk). Bitte schließen Sie das Laufwerk an und versuchen "
                          "Sie es erneut.")
        .arg(shown(folder));
}

QString downloadsCannotBeMade(const QString &folder, int errorNumber)
{
    return folderFailureText(QStringLiteral("Der Download-Ordner „%1“ fehlt und kann nicht angelegt werden"), folder,
                             errorNumber);
}

QString privateFolderCannotBeMade(const QString &folder, int errorNumber)
{
    return folderFailureText(QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden"), folder, errorNumber);
}

QString privateFolderNotOwn(const QString &folder)
{
    return QStringLiteral("Der Ordner „%1“ gehört nicht allein diesem Benutzer. Bitte entfernen Sie ihn und "
                          "versuchen Sie es erneut.")
        .arg(shown(folder));
}

QString lockFileCannotBeMade(const QString &path, int errorNumber)
{
    return folderFailureText(QStringLiteral("Die Sperrdatei „%1“ kann nicht angelegt werden"), path, errorNumber);
}

QString lockFileCannotBeLocked(const QString &path, int errorNumber)
{
    return folderFailureText(QStringLiteral("Die Sperrdatei „%1“ kann nicht gesperrt werden"), path, errorNumber);
}

QString cannotStoreIn(const QString &folder, int errorNumber)
{
    return folderFailureText(QStringLiteral("Das Paket kann nicht im Ordner „%1“ gespeichert werden"), folder,
                             errorNumber);
}

QString inTheWay(const QString &path)
{
    return QStringLiteral("Der Ordner „%1“ ist im Weg. Bitte entfernen Sie ihn und versuchen Sie es erneut.")
        .arg(shown(path));
}

QString partialChanged()
{
    return QStringLiteral("Die Teildatei wurde während des Downloads verändert.");
}

QString partialReplaced(const QString &path)
{
    return QStringLiteral("Die Teildatei „%1“ wurde während des Downloads ersetzt. Bitte versuchen Sie es erneut.")
        .arg(shown(path));
}

QString cannotPlace(const QString &target, int errorNumber)
{
    return folderFailureText(QStringLiteral("Das Paket kann nicht unter „%1“ abgelegt werden"), target, errorNumber);
}

} // namespace downloadText
