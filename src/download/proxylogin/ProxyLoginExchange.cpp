#include "download/proxylogin/ProxyLoginExchange.h"

#include "download/proxylogin/ProxyLoginScheme.h"
#include "download/texts/DownloadTexts.h"
#include "download/transport/NtlmLogin.h"

namespace {

ProxyTurn failWith(QString reason)
{
    return ProxyTurn{ProxyTurn::Kind::fail, std::nullopt, std::move(reason)};
}

} // namespace

ProxyTurn afterTheProxysAnswer(const ProxyFinding &finding, const std::optional<ProxyLoginSources::Offer> &carried,
                               ProxyLoginSources &sources, const ProxyRoute &route, const QUrl &location)
{
    const ProxyEndpoint &proxy = route.endpoint;
    switch (finding.kind) {
    case ProxyFinding::Kind::refused: break;
    case ProxyFinding::Kind::refusedTarget:
        return failWith(downloadText::proxyRefusedTarget(proxy.name(), finding.status));
    case ProxyFinding::Kind::cannotReach:
        return failWith(downloadText::proxyCannotReachServer(proxy.name(), finding.status));
    case ProxyFinding::Kind::cannotFind:
        return failWith(downloadText::proxyCannotFindServer(proxy.name(), location.host()));
    case ProxyFinding::Kind::closed:
    case ProxyFinding::Kind::accepted:
    case ProxyFinding::Kind::unknown: return failWith(downloadText::proxyClosed(proxy.name()));
    }
    if (carried)
        sources.refused(proxy, *carried);
    // A refusal of a login may name no scheme again (tinyproxy's 401): the one that was used stands.
    ProxySchemes offered = finding.schemes;
    if (!offered.any() && !carried)
        return failWith(downloadText::proxyOffersNoLogin(proxy.name()));
    if (!offered.any()) {
        offered.basic = carried->scheme == ProxyScheme::basic;
        offered.digest = carried->scheme == ProxyScheme::digest;
        offered.ntlm = carried->scheme == ProxyScheme::ntlm;
        offered.negotiate = carried->scheme == ProxyScheme::negotiate;
    }
    std::optional<ProxyLoginSources::Offer> next = sources.next(route, offered.takePassword(), offered.negotiate);
    if (next && next->source != ProxyLoginSources::Source::ticket) {
        // Sent only in a scheme that carries it as typed: never a logon bound to fail.
        const std::optional<ProxyScheme> scheme =
            passwordScheme(offered, next->login, route.scheme == QStringLiteral("https"));
        if (!scheme)
            return failWith(downloadText::proxyLoginCannotCarry(proxy.name(), beyondNtlm(next->login)));
        next->scheme = *scheme;
    }
    if (next)
        return ProxyTurn{ProxyTurn::Kind::offer, std::move(next), QString()};
    if (!offered.takePassword()) { // the user's password would be of no use
        const bool ticketRefused = carried && carried->scheme == ProxyScheme::negotiate;
        return failWith(ticketRefused ? downloadText::proxyRefusedTicket(proxy.name())
                                      : downloadText::proxyNeedsTicket(proxy.name()));
    }
    return ProxyTurn{ProxyTurn::Kind::askTheUser, std::nullopt, QString()};
}
