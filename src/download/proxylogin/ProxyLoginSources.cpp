#include "download/proxylogin/ProxyLoginSources.h"

#include "download/proxylogin/NegotiateToken.h"
#include "download/proxylogin/ProxyKeychain.h"
#include "download/texts/DownloadTexts.h"

ProxyLoginLookups platformProxyLoginLookups()
{
    return {[](const ProxyEndpoint &proxy) { return systemProxyLogin(proxy.host, proxy.port); },
            [](const ProxyEndpoint &proxy) { return negotiateToken(proxy.host).has_value(); }};
}

std::optional<ProxyLoginSources::Offer> ProxyLoginSources::next(const ProxyRoute &route, bool password, bool ticket)
{
    const ProxyEndpoint &proxy = route.endpoint;
    if (password && !logins.settingOffered) {
        logins.settingOffered = true;
        if (route.login)
            return Offer{*route.login, Source::setting};
    }
    if (password && !logins.systemOffered) {
        logins.systemOffered = true;
        if (std::optional<ProxyLogin> login = lookups.system(proxy))
            return Offer{std::move(*login), Source::system};
    }
    if (ticket)
        if (std::optional<Offer> offer = ticketFor(proxy))
            return offer;
    // The user typed it for the proxy that asked then: should the system's proxy have changed
    // meanwhile, another proxy never sees it.
    if (password && logins.user && logins.userFor == proxy) {
        Offer offer{std::move(*logins.user), Source::user};
        logins.user.reset(); // offered once: the next attempt's comes from the user again
        return offer;
    }
    return std::nullopt;
}

std::optional<ProxyLoginSources::Offer> ProxyLoginSources::ticketFor(const ProxyEndpoint &proxy)
{
    if (logins.ticketOffered)
        return std::nullopt;
    logins.ticketOffered = true;
    if (!lookups.ticket(proxy))
        return std::nullopt;
    return Offer{ProxyLogin{}, Source::ticket, ProxyScheme::negotiate};
}

void ProxyLoginSources::refused(const ProxyEndpoint &proxy, const Offer &offer)
{
    // The user knows the logins of the setting, the keychain and the prompt, not a ticket.
    if (offer.source != Source::ticket)
        knownLoginRefused = true;
    logins.accepted.removeIf([&](const AcceptedProxyLogin &taken) { return taken.proxy == proxy; });
}

void ProxyLoginSources::accepted(const ProxyEndpoint &proxy, const Offer &offer)
{
    logins.accepted.removeIf([&](const AcceptedProxyLogin &taken) { return taken.proxy == proxy; });
    logins.accepted.append(AcceptedProxyLogin{proxy, offer.login, offer.source, offer.scheme});
}

std::optional<ProxyLoginSources::Offer> ProxyLoginSources::acceptedBy(const ProxyEndpoint &proxy) const
{
    for (const AcceptedProxyLogin &taken : logins.accepted)
        if (taken.proxy == proxy)
            return Offer{taken.login, taken.source, taken.scheme};
    return std::nullopt;
}

ProxyLoginRequired ProxyLoginSources::required(const ProxyEndpoint &proxy) const
{
    ProxyLogins used = logins;
    used.user.reset();
    const ProxyLoginRequest request{proxy, knownLoginRefused};
    return ProxyLoginRequired{request, used, ProxyWays(), downloadText::proxyLoginMissing(request.proxyName())};
}
