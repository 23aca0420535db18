#include "download/texts/DownloadTexts.h"

#include "shared/FileSystemError.h"

#include <QDir>
#include <QLocale>

#include <cmath>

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

QString proxyLoginMissing(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ verlangt eine Anmeldung, und es wurde keine gegeben. Bitte versuchen "
                          "Sie es erneut und melden Sie sich an, oder fragen Sie Ihre IT-Abteilung nach den "
                          "Zugangsdaten.")
        .arg(proxy);
}

QString proxyClosed(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ hat die Verbindung vorzeitig beendet. Bitte versuchen Sie es "
                          "später erneut, oder fragen Sie Ihre IT-Abteilung.")
        .arg(proxy);
}

QString proxyOffersNoLogin(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ verlangt eine Anmeldung, nennt aber kein Verfahren dafür. Bitte "
                          "fragen Sie Ihre IT-Abteilung.")
        .arg(proxy);
}

QString proxyNeedsTicket(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ verlangt eine Kerberos-Anmeldung, und für ihn liegt kein gültiges "
                          "Ticket vor. Bitte melden Sie sich am Firmennetz an (etwa mit dem Ticket-Viewer) und "
                          "versuchen Sie es erneut.")
        .arg(proxy);
}

QString proxyRefusedTicket(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ hat Ihre Kerberos-Anmeldung abgelehnt, obwohl ein gültiges Ticket "
                          "vorliegt. Vermutlich ist Ihr Benutzerkonto für ihn nicht freigegeben. Bitte fragen Sie "
                          "Ihre IT-Abteilung.")
        .arg(proxy);
}

QString proxyLoginCannotCarry(const QString &proxy, const QString &characters)
{
    return QStringLiteral("Der Proxy-Server „%1“ nimmt Anmeldungen nur über NTLM an, und damit lassen sich die "
                          "Zeichen „%2“ im Benutzernamen oder Passwort nicht übertragen. Die Anmeldung wurde "
                          "deshalb nicht gesendet. Bitte fragen Sie Ihre IT-Abteilung.")
        .arg(proxy, characters);
}

QString proxySchemeUnknown(const QString &proxy, const QString &scheme)
{
    return QStringLiteral("Der Proxy-Server „%1“ soll über „%2“ angesprochen werden; das kann dieses Programm nicht. "
                          "Bitte fragen Sie Ihre IT-Abteilung.")
        .arg(proxy, scheme);
}

QString socksProxyRefused(const QString &proxy, SocksRefusal reason)
{
    switch (reason) {
    case SocksRefusal::notAllowed:
        return QStringLiteral("Der Proxy-Server „%1“ lässt die Verbindung zum Download-Server nicht zu. Bitte fragen "
                              "Sie Ihre IT-Abteilung, ob der Download-Server freigegeben werden kann.")
            .arg(proxy);
    case SocksRefusal::serverRefused:
        return QStringLiteral("Der Proxy-Server „%1“ erreicht den Download-Server nicht: Der Download-Server hat die "
                              "Verbindung verweigert. Bitte versuchen Sie es später erneut, oder fragen Sie Ihre "
                              "IT-Abteilung.")
            .arg(proxy);
    case SocksRefusal::noRoute:
        return QStringLiteral("Der Proxy-Server „%1“ findet keinen Weg zum Download-Server. Bitte versuchen Sie es "
                              "später erneut, oder fragen Sie Ihre IT-Abteilung.")
            .arg(proxy);
    case SocksRefusal::generalFailure:
        return QStringLiteral("Der Proxy-Server „%1“ meldet einen Fehler und stellt keine Verbindung zum "
                              "Download-Server her. Bitte versuchen Sie es später erneut, oder fragen Sie Ihre "
                              "IT-Abteilung.")
            .arg(proxy);
    case SocksRefusal::notSupported: break;
    }
    return QStringLiteral("Der Proxy-Server „%1“ unterstützt diese Art der Verbindung nicht. Bitte fragen Sie Ihre "
                          "IT-Abteilung.")
        .arg(proxy);
}

QString proxyUnreachable(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ ist nicht erreichbar. Bitte prüfen Sie die Netzwerkverbindung, "
                          "oder fragen Sie Ihre IT-Abteilung.")
        .arg(proxy);
}

QString proxyNotFound(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ wurde nicht gefunden. Bitte prüfen Sie die Netzwerkverbindung, "
                          "oder fragen Sie Ihre IT-Abteilung.")
        .arg(proxy);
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

QString tlsVersionRefused(const QString &host)
{
    return QStringLiteral("Der Server „%1“ verlangt eine neuere Version der verschlüsselten Verbindung (TLS 1.3), "
                          "als das System diesem Programm bietet (TLS 1.2). Bitte fragen Sie Ihre IT-Abteilung, oder "
                          "versuchen Sie es in einem anderen Netzwerk.")
        .arg(host);
}

QString systemTlsUnusable()
{
    return QStringLiteral("Die verschlüsselte Verbindung des Systems steht diesem Programm nicht zur Verfügung, "
                          "daher wurde keine Verbindung aufgebaut. Bitte installieren Sie die aktuelle Version dieses "
                          "Programms, oder fragen Sie Ihre IT-Abteilung.");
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

QString proxyRefusedTarget(const QString &proxy, int status)
{
    return QStringLiteral("Der Proxy-Server „%1“ lässt die Verbindung zum Download-Server nicht zu (HTTP-Status "
                          "%2). Bitte fragen Sie Ihre IT-Abteilung, ob der Download-Server freigegeben werden kann.")
        .arg(proxy)
        .arg(status);
}

QString proxyCannotReachServer(const QString &proxy, int status)
{
    return QStringLiteral("Der Proxy-Server „%1“ erreicht den Download-Server nicht (HTTP-Status %2). Bitte "
                          "versuchen Sie es später erneut, oder fragen Sie Ihre IT-Abteilung.")
        .arg(proxy)
        .arg(status);
}

QString proxyCannotFindServer(const QString &proxy, const QString &host)
{
    return QStringLiteral("Der Proxy-Server „%1“ findet den Download-Server „%2“ nicht. Bitte versuchen Sie es "
                          "später erneut, oder fragen Sie Ihre IT-Abteilung.")
        .arg(proxy, host);
}

QString proxySilent(const QString &proxy)
{
    return QStringLiteral("Der Proxy-Server „%1“ hat nicht rechtzeitig geantwortet. Bitte versuchen Sie es später "
                          "erneut, oder fragen Sie Ihre IT-Abteilung.")
        .arg(proxy);
}

QString proxyBrokeTheTunnel(const QString &proxy, std::optional<bool> notTls)
{
    const QString what = !notTls   ? QStringLiteral("hat die Verbindung zum Download-Server nach dem Aufbau beendet "
                                                      "oder etwas anderes als eine verschlüsselte Antwort durchgelassen")
                         : *notTls ? QStringLiteral("hat statt der verschlüsselten Antwort des Download-Servers "
                                                    "etwas anderes gesendet")
                                   : QStringLiteral("hat die Verbindung zum Download-Server nach dem Aufbau beendet");
    return QStringLiteral("Der Proxy-Server „%1“ %2. Bitte versuchen Sie es später erneut, oder fragen Sie Ihre "
                          "IT-Abteilung.")
        .arg(proxy, what);
}

namespace {

// „a“, „b“ und „c“
QString listed(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(QStringLiteral("„%1“").arg(name));
    if (quoted.size() < 2)
        return quoted.value(0);
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last;
}

} // namespace

QString proxiesUnreachable(const QStringList &proxies)
{
    return proxies.size() == 1 ? QStringLiteral("Der Proxy-Server %1 ist nicht erreichbar.").arg(listed(proxies))
                               : QStringLiteral("Die Proxy-Server %1 sind nicht erreichbar.").arg(listed(proxies));
}

QString noProxyReachable(const QStringList &proxies)
{
    return QStringLiteral("Keiner der Proxy-Server %1 ist erreichbar. Bitte prüfen Sie die Netzwerkverbindung, oder "
                          "fragen Sie Ihre IT-Abteilung.")
        .arg(listed(proxies));
}

QString proxyScriptUnread(const QString &script)
{
    return script.isEmpty()
               ? QStringLiteral("Das Proxy-Skript des Firmennetzes konnte nicht rechtzeitig gelesen werden.")
               : QStringLiteral("Das Proxy-Skript des Firmennetzes unter „%1“ konnte nicht rechtzeitig gelesen "
                                "werden.")
                     .arg(script);
}

QString withoutProxy(const QString &reason)
{
    return QStringLiteral("Ohne Proxy-Server: %1").arg(reason);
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
