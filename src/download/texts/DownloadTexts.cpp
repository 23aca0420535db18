// The answer, the connection, TLS and the limits that ran out.

#include "download/texts/DownloadTexts.h"

namespace downloadText {

namespace {

QString seconds(std::chrono::milliseconds timeout)
{
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

// A limit that ran out, told by what was waited for from `host`.
QString slow(const QString &what, const QString &host, std::chrono::milliseconds timeout)
{
    return what.arg(host, seconds(timeout))
           + QStringLiteral(" Bitte prüfen Sie die Internetverbindung und versuchen Sie es erneut.");
}

} // namespace

QString unexpectedResponse()
{
    return QStringLiteral("Server antwortete unerwartet.");
}

QString busy()
{
    return QStringLiteral("Das Paket wird bereits in einem anderen Fenster heruntergeladen.");
}

QString notAPackage(bool webPage)
{
    if (webPage)
        return QStringLiteral("Der Server hat kein Installationspaket gesendet, sondern eine Webseite. Vielleicht "
                              "verlangt das Netzwerk zuerst eine Anmeldung (etwa im WLAN eines Hotels oder Büros), "
                              "oder der Server wird gerade gewartet. Bitte öffnen Sie eine Webseite im Browser, "
                              "melden Sie sich falls nötig an und versuchen Sie es erneut.");
    return QStringLiteral("Der Server hat kein Installationspaket gesendet. Bitte versuchen Sie es später erneut.");
}

QString encodedBody()
{
    return QStringLiteral("Der Server hat kein Installationspaket gesendet, sondern eine komprimierte Fassung, die "
                          "nicht angefordert war. Bitte versuchen Sie es später erneut.");
}

QString cutShort(qint64 written, qint64 expected)
{
    if (expected < 0)
        return QStringLiteral("Die Verbindung wurde beendet, ohne dass feststeht, dass die Datei vollständig "
                              "übertragen war (%1 Bytes erhalten).")
            .arg(written);
    return QStringLiteral("Die Verbindung wurde beendet, bevor die Datei vollständig übertragen war (%1 von %2 "
                          "Bytes).")
        .arg(written)
        .arg(expected);
}

QString moreThanAnnounced(qint64 expected)
{
    return QStringLiteral("Der Server hat mehr Daten gesendet als angekündigt (mehr als %1 Bytes). Die Datei wurde "
                          "nicht übernommen; bitte versuchen Sie es erneut.")
        .arg(expected);
}

QString connectionRefused()
{
    return QStringLiteral("Verbindung verweigert");
}

QString hostNotFound(const QString &host)
{
    return QStringLiteral("Host %1 konnte nicht gefunden werden").arg(host);
}

QString connectionClosed()
{
    return QStringLiteral("Verbindung beendet");
}

QString insecureRedirect()
{
    return QStringLiteral("Unsichere Weiterleitung");
}

QString tooManyRedirects()
{
    return QStringLiteral("Zu viele Weiterleitungen");
}

QString tlsFailed(const QString &detail)
{
    if (detail.isEmpty())
        return QStringLiteral("Im Ablauf des SSL-Protokolls ist ein Fehler aufgetreten.");
    return QStringLiteral("Im Ablauf des SSL-Protokolls ist ein Fehler aufgetreten: %1.").arg(detail);
}

QString hostNameMismatch()
{
    return tlsFailed(QStringLiteral("Der Name des Hosts ist keiner aus der Liste der für dieses Zertifikat gültigen "
                                    "Hosts"));
}

QString transportFailed(int code)
{
    return QStringLiteral("Die Verbindung zum Server ist fehlgeschlagen (Fehler %1). Bitte prüfen Sie die "
                          "Internetverbindung und versuchen Sie es erneut.")
        .arg(code);
}

QString untrustedAuthority(const QString &authority)
{
    const QString named = authority.isEmpty() ? QString() : QStringLiteral(" („%1“)").arg(authority);
    return QStringLiteral("Das Zertifikat des Servers stammt von einer Zertifizierungsstelle%1, der dieses System "
                          "nicht vertraut. In Firmennetzen prüft oft ein Proxy-Server die verschlüsselten "
                          "Verbindungen; dann muss dessen Stammzertifikat auf diesem Rechner installiert sein. Bitte "
                          "fragen Sie Ihre IT-Abteilung.")
        .arg(named);
}

QString lookupSlow(const QString &host, std::chrono::milliseconds timeout)
{
    return slow(QStringLiteral("Die Adresse von „%1“ wurde in %2 Sekunden nicht gefunden."), host, timeout);
}

QString connectionSlow(const QString &host, std::chrono::milliseconds timeout)
{
    return slow(QStringLiteral("Der Server „%1“ hat die Verbindung in %2 Sekunden nicht angenommen."), host, timeout);
}

QString handshakeSlow(const QString &host, std::chrono::milliseconds timeout)
{
    return slow(QStringLiteral("Der Server „%1“ hat die verschlüsselte Verbindung in %2 Sekunden nicht aufgebaut."),
                host, timeout);
}

QString answerSlow(const QString &host, std::chrono::milliseconds timeout)
{
    return slow(QStringLiteral("Der Server „%1“ hat auf die Anfrage %2 Sekunden lang nicht geantwortet."), host,
                timeout);
}

QString silent(const QString &host, std::chrono::milliseconds timeout)
{
    return slow(QStringLiteral("Der Server „%1“ hat %2 Sekunden lang keine Daten gesendet."), host, timeout);
}

} // namespace downloadText
