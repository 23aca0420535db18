#include "shared/FileSystemError.h"

#include <QtGlobal>

#include <cerrno>

QString fileSystemErrorText(int errorNumber)
{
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
    case ENFILE: return QStringLiteral("Das System hat zu viele Dateien geöffnet");
    case ENOMEM: return QStringLiteral("Nicht genügend Arbeitsspeicher");
    case EINVAL: return QStringLiteral("Ungültiger Vorgang für diese Datei");
    case EAGAIN: return QStringLiteral("Die Datei ist vorübergehend nicht verfügbar");
    default: return QStringLiteral("Unbekannter Dateisystemfehler (Nummer %1)").arg(errorNumber);
    }
}
