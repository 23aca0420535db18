/*
 * Builds the German messages of the signature check from the values passed in, keeping no state
 * between calls.
 */
#include "verification/CheckerTexts.h"

#include "shared/FileSystemError.h"

#include <QDir>
#include <QLocale>

namespace checkerText {

QString notStarted(const QString &checker, int errorNumber)
{
    // Both values go in with one arg call, so a %2 inside the path is not taken for a placeholder.
    return QStringLiteral("Der Paketprüfer „%1“ konnte nicht gestartet werden: %2")
        .arg(QDir::toNativeSeparators(checker), fileSystemErrorText(errorNumber));
}

QString silent(std::chrono::milliseconds timeLimit)
{
    // The cast to whole seconds drops fractions: 1500 ms reads as 1.
    return QStringLiteral("Die Signaturprüfung hat nach %1 Sekunden nicht geantwortet und wurde abgebrochen. Das "
                          "Paket wurde nicht geprüft und daher nicht geöffnet. Bitte versuchen Sie es erneut.")
        .arg(std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count());
}

QString unknownFailure()
{
    return QStringLiteral("Unbekannter Fehler bei der Signaturprüfung.");
}

QString reportCut(qint64 leftOut)
{
    // The German locale groups digits with dots: 1234567 appears as 1.234.567.
    return QStringLiteral("\n\n[Der Bericht ist zu lang und wurde gekürzt: %1 weitere Bytes ausgelassen.]")
        .arg(QLocale(QLocale::German).toString(leftOut));
}

QString wrongTeam(const QString &expectedTeamID)
{
    return QStringLiteral("Das Paket ist nicht von quorvant signiert (erwartete Team-ID ") + expectedTeamID
           + QStringLiteral(").\n\n");
}

} // namespace checkerText
