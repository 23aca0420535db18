/*
 * Turns a proxy's answer into the next step of the login exchange. Only a refusal goes on to the
 * login sources; every other finding becomes a failure text at once, before a source is used up.
 * Nothing is remembered here: what was offered and refused is kept in `sources`.
 */
#include "download/ProxyLoginExchange.h"

#include "download/DownloadTexts.h"

namespace {

ProxyTurn failWith(QString reason)
{
    return ProxyTurn{ProxyTurn::Kind::fail, std::nullopt, std::move(reason)};
}

} // namespace

ProxyTurn afterTheProxysAnswer(const ProxyFinding &finding, const std::optional<ProxyLoginSources::Offer> &carried,
                               ProxyLoginSources &sources, const ProxyEndpoint &proxy, const QUrl &location)
{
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
    // Noted before the returns below, because required() later tells from it whether a login the
    // user knows of was refused.
    if (carried)
        sources.refused(*carried);
    // A refusal of a login may name no scheme again (tinyproxy's 401): the one that was used stands.
    if (finding.schemes.isEmpty() && !carried)
        return failWith(downloadText::proxyOffersNoLogin(proxy.name()));
    const bool ticketUsed = carried && carried->source == ProxyLoginSources::Source::ticket;
    // With no scheme named, the carried source decides: a bare 401 after a ticket gives
    // takesTicket true and takesPassword false, after a password the reverse.
    const bool takesTicket = finding.schemes.contains("negotiate") || (finding.schemes.isEmpty() && ticketUsed);
    const bool takesPassword = finding.schemes.contains("basic") || finding.schemes.contains("digest")
                               || finding.schemes.contains("ntlm") || (finding.schemes.isEmpty() && !ticketUsed);
    // next() marks a source as used even when its lookup finds nothing, so a second call would
    // skip it.
    std::optional<ProxyLoginSources::Offer> next = sources.next(proxy, location, takesPassword, takesTicket);
    if (next)
        return ProxyTurn{ProxyTurn::Kind::offer, std::move(next), QString()};
    if (!takesPassword) // the user's password would be of no use
        return failWith(downloadText::proxyNeedsTicket(proxy.name()));
    return ProxyTurn{ProxyTurn::Kind::askTheUser, std::nullopt, QString()};
}
