#pragma once

#include "download/proxy/ProxyWays.h"
#include "download/proxylogin/ProxyLoginRequired.h"
#include "download/proxylogin/ProxyLogins.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Where the logins for a proxy come from besides its setting (which the way to it carries), each a
// lookup the session calls on its own thread; the platform's by default, others in tests.
struct ProxyLoginLookups {
    // The login the system keeps for `proxy` (see systemProxyLogin).
    std::function<std::optional<ProxyLogin>(const ProxyEndpoint &proxy)> system;
    // Whether the user holds a Kerberos ticket for `proxy`'s service.
    std::function<bool(const ProxyEndpoint &proxy)> ticket;
};

// The platform's: the Mac's keychain and the user's GSSAPI tickets.
ProxyLoginLookups platformProxyLoginLookups();

// Which login a proxy that asks is offered next, one source after the other, each once in a
// run: the login written in the proxy setting, the system's (the Mac's keychain), the user's
// own Kerberos ticket (sent as Negotiate), then the login the user typed for this attempt. One
// per attempt, on the session's thread; what it used up goes to the next attempt in
// ProxyLoginRequired. Knows nothing of the library that carries the requests.
class ProxyLoginSources {
public:
    using Source = ProxyLoginSource;
    struct Offer {
        ProxyLogin login; // empty for the ticket
        Source source;
        // How it goes to the proxy: chosen from what the proxy offered when it is offered.
        ProxyScheme scheme = ProxyScheme::basic;

        bool operator==(const Offer &) const = default;
    };

    ProxyLoginSources(ProxyLogins logins, ProxyLoginLookups lookups)
        : logins(std::move(logins)), lookups(std::move(lookups))
    {
    }

    // The next login for the proxy of `route` (whose setting's login it carries), of the sources
    // that can answer it (a password, the ticket); none when no such source is left. A source
    // that cannot answer this proxy is not used up.
    std::optional<Offer> next(const ProxyRoute &route, bool password = true, bool ticket = true);
    // The proxy did not take `offer`: should it have taken it before, it is no longer offered.
    void refused(const ProxyEndpoint &proxy, const Offer &offer);
    // `proxy` took `offer`: every later request of the run that goes through it offers it again.
    void accepted(const ProxyEndpoint &proxy, const Offer &offer);
    // What `proxy` took in this run, if it took anything.
    std::optional<Offer> acceptedBy(const ProxyEndpoint &proxy) const;
    // What the run needs to ask the user: the proxy, whether a login the user knows of was
    // refused, and what this attempt used up.
    ProxyLoginRequired required(const ProxyEndpoint &proxy) const;

private:
    std::optional<Offer> ticketFor(const ProxyEndpoint &proxy);

    ProxyLogins logins;
    const ProxyLoginLookups lookups;
    bool knownLoginRefused = false;
};
