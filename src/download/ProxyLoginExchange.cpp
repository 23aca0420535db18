#include "download/ProxyLoginExchange.h"

#include "download/DownloadTexts.h"
#include "download/TransportFailure.h"

#include <QAuthenticator>

void ProxyLoginExchange::answer(const QNetworkProxy &proxy, QAuthenticator &authenticator, const QUrl &location)
{
    asking = proxy;
    if (offered) {
        askedAgain = true;
        return;
    }
    offered = sources.next(proxy, location);
    if (!offered) {
        following = Next::askTheUser;
        return;
    }
    if (offered->source == ProxyLoginSources::Source::ticket) {
        following = Next::sendTheTicket;
        return;
    }
    authenticator.setUser(offered->login.user);
    authenticator.setPassword(offered->login.password);
}

std::optional<ProxyLoginExchange::Next> ProxyLoginExchange::afterABreak(QNetworkReply::NetworkError error,
                                                                        const std::optional<QNetworkProxy> &proxy)
{
    if (following)
        return following;
    // The proxy asked again after the login, or answered in a way Qt reports alike for a refused
    // login and for other reasons.
    if (offered && (askedAgain || isProxysCatchAll(error)))
        following = Next::judgeTheLogin;
    else if (!offered && error == QNetworkReply::UnknownNetworkError && proxy) {
        asking = *proxy;
        offered = sources.ticket(*proxy);
        if (offered)
            following = Next::sendTheTicket;
    }
    return following;
}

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
