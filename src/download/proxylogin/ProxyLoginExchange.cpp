/*
 * Decides what follows a proxy's answer: another login to offer, a question to the user, or a
 * failure with its cause. Failures that no login can mend are sorted out first. For a refusal, the
 * login just used is reported to the sources before they are asked for the next one, and a
 * password is then matched to a scheme the proxy offered. Causes are kept as data and put into
 * words separately.
 */
#include "download/proxylogin/ProxyLoginExchange.h"

#include "download/proxylogin/ProxyLoginScheme.h"
#include "download/texts/DownloadTexts.h"
#include "download/transport/NtlmLogin.h"

namespace {

ProxyTurn failWith(ProxyCause::Kind kind, const ProxyEndpoint &proxy, int status = 0, QString host = {},
                   QString characters = {})
{
    return ProxyTurn{ProxyTurn::Kind::fail, std::nullopt,
                     ProxyCause{kind, proxy.name(), status, std::move(host), std::move(characters)}};
}

} // namespace

QString toldAs(const ProxyCause &cause)
{
    using Kind = ProxyCause::Kind;
    switch (cause.kind) {
    case Kind::refusedTarget: return downloadText::proxyRefusedTarget(cause.proxy, cause.status);
    case Kind::cannotReachServer: return downloadText::proxyCannotReachServer(cause.proxy, cause.status);
    case Kind::cannotFindServer: return downloadText::proxyCannotFindServer(cause.proxy, cause.host);
    // Leaves the switch for the sentence after it, which also gives the function a result on every
    // path.
    case Kind::closed: break;
    case Kind::offersNoLogin: return downloadText::proxyOffersNoLogin(cause.proxy);
    case Kind::loginCannotCarry: return downloadText::proxyLoginCannotCarry(cause.proxy, cause.characters);
    case Kind::needsTicket: return downloadText::proxyNeedsTicket(cause.proxy);
    case Kind::refusedTicket: return downloadText::proxyRefusedTicket(cause.proxy);
    }
    return downloadText::proxyClosed(cause.proxy);
}

ProxyTurn afterTheProxysAnswer(const ProxyFinding &finding, const std::optional<ProxyLoginSources::Offer> &carried,
                               ProxyLoginSources &sources, const ProxyRoute &route, const QUrl &location)
{
    using Cause = ProxyCause::Kind;
    const ProxyEndpoint &proxy = route.endpoint;
    switch (finding.kind) {
    // Goes on to the login handling below; every other kind returns from this switch.
    case ProxyFinding::Kind::refused: break;
    case ProxyFinding::Kind::refusedTarget: return failWith(Cause::refusedTarget, proxy, finding.status);
    case ProxyFinding::Kind::cannotReach: return failWith(Cause::cannotReachServer, proxy, finding.status);
    case ProxyFinding::Kind::cannotFind: return failWith(Cause::cannotFindServer, proxy, 0, location.host());
    case ProxyFinding::Kind::closed:
    case ProxyFinding::Kind::accepted:
    case ProxyFinding::Kind::unknown: return failWith(Cause::closed, proxy);
    }
    // Reported before next() is called below, so that the sources know of the refusal when they
    // choose.
    if (carried)
        sources.refused(proxy, *carried);
    // A refusal of a login may name no scheme again (tinyproxy's 401): the one that was used stands.
    ProxySchemes offered = finding.schemes;
    // With no scheme named and no login sent, there is nothing to infer a scheme from.
    if (!offered.any() && !carried)
        return failWith(Cause::offersNoLogin, proxy);
    // If a Digest login was refused without a new challenge, digest alone is set: a password can
    // still be offered, a ticket cannot.
    if (!offered.any()) {
        offered.basic = carried->scheme == ProxyScheme::basic;
        offered.digest = carried->scheme == ProxyScheme::digest;
        offered.ntlm = carried->scheme == ProxyScheme::ntlm;
        offered.negotiate = carried->scheme == ProxyScheme::negotiate;
    }
    std::optional<ProxyLoginSources::Offer> next = sources.next(route, offered.takePassword(), offered.negotiate);
    // A ticket skips this step, as it has no password to fit to a scheme.
    if (next && next->source != ProxyLoginSources::Source::ticket) {
        // Sent only in a scheme that carries it as typed: never a logon bound to fail.
        const std::optional<ProxyScheme> scheme =
            passwordScheme(offered, next->login, route.scheme == QStringLiteral("https"));
        // Ends the exchange instead of trying a further source; the cause takes along the
        // characters that beyondNtlm finds in the login, for the message.
        if (!scheme)
            return failWith(Cause::loginCannotCarry, proxy, 0, {}, beyondNtlm(next->login));
        next->scheme = *scheme;
    }
    if (next)
        return ProxyTurn{ProxyTurn::Kind::offer, std::move(next), {}};
    // Negotiate is then the one scheme left, as at least one is set by now. The cause depends on
    // what was just sent: after a refused ticket it is refusedTicket, after anything else
    // needsTicket.
    if (!offered.takePassword()) { // the user's password would be of no use
        const bool ticketRefused = carried && carried->scheme == ProxyScheme::negotiate;
        return failWith(ticketRefused ? Cause::refusedTicket : Cause::needsTicket, proxy);
    }
    // The sources have nothing more to give, but a typed password could still be used.
    return ProxyTurn{ProxyTurn::Kind::askTheUser, std::nullopt, {}};
}
