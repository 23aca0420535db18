#include "download/ProxyLoginExchange.h"

#include "download/DownloadTexts.h"

std::optional<ProxyLogin> ProxyLoginExchange::asked(const ProxyEndpoint &proxy, const QUrl &location)
{
    asking = proxy;
    if (offered) {
        askedAgain = true;
        return std::nullopt;
    }
    offered = sources.next(proxy, location);
    if (!offered) {
        following = ProxyStep::askTheUser;
        return std::nullopt;
    }
    if (offered->source == ProxyLoginSources::Source::ticket) {
        following = ProxyStep::sendTheTicket;
        return std::nullopt;
    }
    return offered->login;
}

std::optional<ProxyStep> ProxyLoginExchange::afterABreak(ProxyBreak kind, const std::optional<ProxyEndpoint> &proxy)
{
    if (following)
        return following;
    // The proxy asked again after the login, or answered in a way the transport reports alike
    // for a refused login and for other reasons.
    if (offered && (askedAgain || kind != ProxyBreak::other))
        following = ProxyStep::judgeTheLogin;
    else if (!offered && kind == ProxyBreak::unreadableAnswer && proxy) {
        asking = *proxy;
        offered = sources.ticket(*proxy);
        if (offered)
            following = ProxyStep::sendTheTicket;
    }
    return following;
}

bool ProxyLoginExchange::needsTheProxysAnswer() const
{
    return offered && offered->source != ProxyLoginSources::Source::ticket;
}

std::optional<QString> ProxyLoginExchange::judged(const ProxyFinding &finding, const QString &transportsText) const
{
    switch (finding.kind) {
    case ProxyFinding::Kind::refused:
    case ProxyFinding::Kind::loginNeedsBasic: return std::nullopt;
    case ProxyFinding::Kind::closed: return downloadText::proxyClosed(asking.name());
    case ProxyFinding::Kind::refusedTarget: return downloadText::proxyRefusedTarget(asking.name(), finding.status);
    case ProxyFinding::Kind::accepted: // it lets the login through now: the transport's own text
    case ProxyFinding::Kind::unknown: break;
    }
    return transportsText;
}
