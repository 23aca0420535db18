/*
 * Maps an errno value to a short German phrase and builds a whole message about a file or folder
 * around it. folderFailureText puts the path into the caller's sentence, appends the phrase from
 * fileSystemErrorText and, where folders are guarded, may add how the user can grant access.
 * Neither function reads errno itself, so the caller must save the number before another call
 * overwrites it.
 */
#include "shared/FileSystemError.h"

#include <QDir>
#include <QtGlobal>

#include <cerrno>

QString fileSystemErrorText(int errorNumber)
{
    // -1 falls to the default and never reaches qt_error_string, where it would mean the current
    // errno.
    switch (errorNumber) {
    // Translated by Qt itself (qtbase_de): no permission, not found, no space, too many files.
    case EACCES:
    case ENOENT:
    case ENOSPC:
    case EMFILE: return qt_error_string(errorNumber);
    case EPERM: return QStringLiteral("Vorgang nicht erlaubt");
    case EROFS: return QStringLiteral("Das Dateisystem ist schreibgeschützt");
    case EDQUOT: return QStringLiteral("Das Speicherkontingent ist ausgeschöpft");
    case EFBIG: return QStringLiteral("Die Datei ist zu groß");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler beim Zugriff auf den Datenträger");
    case ENAMETOOLONG: return QStringLiteral("Der Dateiname ist zu lang");
    case EISDIR: return QStringLiteral("Ein Ordner ist im Weg");
    case ENOTDIR: return QStringLiteral("Ein Teil des Pfades ist kein Ordner");
    case EEXIST: return QStringLiteral("Die Datei existiert bereits");
    case ENOTEMPTY: return QStringLiteral("Der Ordner ist nicht leer");
    case ELOOP: return QStringLiteral("Eine symbolische Verknüpfung ist im Weg");
    case EXDEV: return QStringLiteral("Die Datei kann nicht auf ein anderes Laufwerk verschoben werden");
    case EBUSY: return QStringLiteral("Die Datei wird gerade verwendet");
    case ENXIO: return QStringLiteral("Das Gerät oder die Adresse ist nicht verfügbar");
    case ETXTBSY: return QStringLiteral("Die Datei wird gerade ausgeführt");
    // ENFILE is the system-wide limit, EMFILE above the process's own.
    case ENFILE: return QStringLiteral("Das System hat zu viele Dateien geöffnet");
    case ENOMEM: return QStringLiteral("Nicht genügend Arbeitsspeicher");
    case EINVAL: return QStringLiteral("Ungültiger Vorgang für diese Datei");
    case EAGAIN: return QStringLiteral("Die Datei ist vorübergehend nicht verfügbar");
    case ENOEXEC: return QStringLiteral("Die Datei ist kein ausführbares Programm");
    // What a network volume (SMB, NFS, AFP) answers when its server or the way to it fails.
    case ESTALE: return QStringLiteral("Die Datei auf dem Netzlaufwerk ist nicht mehr gültig");
    case ETIMEDOUT: return QStringLiteral("Das Netzlaufwerk antwortet nicht rechtzeitig");
    case EHOSTDOWN: return QStringLiteral("Der Server des Netzlaufwerks ist nicht eingeschaltet");
    case EHOSTUNREACH: return QStringLiteral("Der Server des Netzlaufwerks ist nicht erreichbar");
    case ENETDOWN: return QStringLiteral("Das Netzwerk ist nicht verfügbar");
    case ENETUNREACH: return QStringLiteral("Das Netzwerk ist nicht erreichbar");
    case ENETRESET: return QStringLiteral("Die Netzwerkverbindung wurde zurückgesetzt");
    case ENOTCONN: return QStringLiteral("Das Netzlaufwerk ist nicht verbunden");
    case ECONNRESET: return QStringLiteral("Die Verbindung zum Netzlaufwerk wurde zurückgesetzt");
    case ECONNABORTED: return QStringLiteral("Die Verbindung zum Netzlaufwerk wurde abgebrochen");
    // Worded for file access on a network volume; a refused download connection is told by
    // transportFailureText instead.
    case ECONNREFUSED: return QStringLiteral("Der Server des Netzlaufwerks verweigert die Verbindung");
    case ENOLCK: return QStringLiteral("Das Laufwerk kann keine Dateisperren vergeben");
    case EOPNOTSUPP: return QStringLiteral("Das Laufwerk unterstützt diesen Vorgang nicht");
#if ENOTSUP != EOPNOTSUPP
    // Linux gives both names the value 95, and a repeated case value does not compile; on macOS
    // they are 45 and 102, so each needs its label.
    case ENOTSUP: return QStringLiteral("Das Laufwerk unterstützt diesen Vorgang nicht");
#endif
    // Zero lands here too; EINTR (4) ends in "(Nummer 4)".
    default: return QStringLiteral("Unbekannter Dateisystemfehler (Nummer %1)").arg(errorNumber);
    }
}

QString folderFailureText(const QString &what, const QString &path, int errorNumber, bool guardedFolders)
{
    // The phrase is joined with + after the path is inserted, so a "%1" inside a folder's name
    // stays as it is. "%1 fehlt" with "/tmp/x" and EROFS gives "/tmp/x fehlt: Das Dateisystem ist
    // schreibgeschützt".
    QString text = what.arg(QDir::toNativeSeparators(path)) + QStringLiteral(": ") + fileSystemErrorText(errorNumber);
    // macOS reports a privacy refusal as EPERM, but EACCES gets the hint as well; for other errors
    // the setting would not help.
    if (guardedFolders && (errorNumber == EPERM || errorNumber == EACCES))
        text += QStringLiteral(". Bitte erlauben Sie dem Programm den Zugriff unter „Systemeinstellungen › "
                               "Datenschutz & Sicherheit › Dateien und Ordner“ und versuchen Sie es erneut.");
    return text;
}
