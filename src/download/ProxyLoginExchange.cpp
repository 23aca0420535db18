#include "download/ProxyLoginExchange.h"

#include "download/DownloadTexts.h"
#include "download/TransportFailure.h"

#include <QAuthenticator>

namespace {

// What the proxy's answers on a connection of the program's own mean for a login that Qt saw
// end the request: none when the login was refused, else the failure to show. `qtsReason` is
// Qt's text for the end it saw.
std::optional<QString> failureAfterTheProbe(const ProxyFinding &finding, const QString &proxyName,
                                            const QString &qtsReason)
{
    switch (finding.kind) {
    case ProxyFinding::Kind::refused:
    case ProxyFinding::Kind::loginNeedsBasic: return std::nullopt;
    case ProxyFinding::Kind::closed: return downloadText::proxyClosed(proxyName);
    case ProxyFinding::Kind::refusedTarget: return downloadText::proxyRefusedTarget(proxyName, finding.status);
    case ProxyFinding::Kind::accepted: // it lets the login through now: Qt's own reason
    case ProxyFinding::Kind::unknown: break;
    }
    return qtsReason;
}

} // namespace

void ProxyLoginExchange::answer(const QNetworkProxy &proxy, QAuthenticator &authenticator, const QUrl &location)
{
    asking = proxy;
    if (offered) {
        askedAgain = true;
        return;
    }
    offered = sources.next(proxy, location);
    if (!offered) {
        following = ProxyStep::askTheUser;
        return;
    }
    if (offered->source == ProxyLoginSources::Source::ticket) {
        following = ProxyStep::sendTheTicket;
        return;
    }
    authenticator.setUser(offered->login.user);
    authenticator.setPassword(offered->login.password);
}

std::optional<ProxyStep> ProxyLoginExchange::afterABreak(QNetworkReply::NetworkError error,
                                                         const std::optional<QNetworkProxy> &proxy)
{
    if (following)
        return following;
    // The proxy asked again after the login, or answered in a way Qt reports alike for a refused
    // login and for other reasons.
    if (offered && (askedAgain || isProxysCatchAll(error)))
        following = ProxyStep::judgeTheLogin;
    else if (!offered && error == QNetworkReply::UnknownNetworkError && proxy) {
        asking = *proxy;
        offered = sources.ticket(*proxy);
        if (offered)
            following = ProxyStep::sendTheTicket;
    }
    return following;
}

void ProxyLoginExchange::judgeTheOffer(const QNetworkReply &reply, QObject *parent,
                                       std::function<void(const std::optional<QString> &)> judged) const
{
    if (offered->source == ProxyLoginSources::Source::ticket) {
        judged(std::nullopt); // last: the caller may end this exchange
        return;
    }
    const QUrl location = reply.url();
    const QByteArray tunnel =
        location.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(location.port(443));
    const QString proxyName = ProxyLoginRequest{asking.hostName(), asking.port()}.proxyName();
    new ProxyProbe(
        asking, tunnel, offered->login,
        [judged = std::move(judged), proxyName, qtsReason = reply.errorString()](const ProxyFinding &finding) {
            judged(failureAfterTheProbe(finding, proxyName, qtsReason));
        },
        parent);
}
