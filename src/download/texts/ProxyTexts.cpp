// The proxy: its logins, its refusals and the ways passed over.

#include "download/texts/DownloadTexts.h"

namespace downloadText {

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

QString proxyCertificateRefused(const QString &proxy, CertificateFault fault, const QString &authority)
{
    QString what;
    switch (fault) {
    case CertificateFault::name: what = QStringLiteral("ist nicht für seinen Namen ausgestellt"); break;
    case CertificateFault::expired: what = QStringLiteral("ist abgelaufen"); break;
    case CertificateFault::notYetValid: what = QStringLiteral("ist noch nicht gültig"); break;
    case CertificateFault::revoked: what = QStringLiteral("wurde widerrufen"); break;
    case CertificateFault::untrustedAuthority:
        what = QStringLiteral("stammt von einer Zertifizierungsstelle%1, der dieses System nicht vertraut")
                   .arg(authority.isEmpty() ? QString() : QStringLiteral(" („%1“)").arg(authority));
        break;
    case CertificateFault::other: what = QStringLiteral("ist ungültig"); break;
    }
    return QStringLiteral("Das Zertifikat des Proxy-Servers „%1“ %2, daher wurde keine Verbindung über ihn aufgebaut. "
                          "Bitte fragen Sie Ihre IT-Abteilung.")
        .arg(proxy, what);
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

QString proxyLookupFailed()
{
    return QStringLiteral("Die Proxy-Einstellungen des Systems konnten nicht gelesen werden, daher ist unklar, über "
                          "welchen Weg der Download-Server zu erreichen ist. Bitte versuchen Sie es erneut, oder "
                          "fragen Sie Ihre IT-Abteilung.");
}

QString withoutProxy(const QString &reason)
{
    return QStringLiteral("Ohne Proxy-Server: %1").arg(reason);
}

} // namespace downloadText
