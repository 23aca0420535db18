#pragma once

#include "download/proxy/ProxyLogin.h"
#include "download/proxy/ProxyWays.h"

#include <QList>
#include <QString>

#include <optional>

// What a run keeps of the logins its proxies asked for, from one download attempt to the next.

// Where a login comes from: the proxy setting, the system (the Mac's keychain), the user's own
// Kerberos ticket, or the user's typing.
enum class ProxyLoginSource { setting, system, ticket, user };

// A login a proxy took in this run, and how it went: offered to that proxy again, and to no
// other, for every later request of the run, so that a redirection's new tunnel to the same
// proxy never asks for what it was given a moment ago.
struct AcceptedProxyLogin {
    ProxyEndpoint proxy;
    ProxyLogin login; // empty for the ticket
    ProxyLoginSource source = ProxyLoginSource::user;
    ProxyScheme scheme = ProxyScheme::basic;

    bool operator==(const AcceptedProxyLogin &) const = default;
};

// A proxy's request for a login, as the user is asked it.
struct ProxyLoginRequest {
    ProxyEndpoint proxy;
    bool refused = false; // a login the user knows of (typed, written in the setting, kept in
                          // the keychain) was offered for it in this attempt and refused

    // "host:port", as every sentence names the proxy.
    QString proxyName() const { return proxy.name(); }
};

// What a run has learned of a proxy's logins, carried from one download attempt to the next,
// so that each source is offered once: the login written in the proxy setting, the system's
// (the Mac's keychain), the user's own Kerberos ticket, and then the login the user typed for
// this attempt; and the logins the proxies took, which serve the rest of the run.
struct ProxyLogins {
    bool settingOffered = false;
    bool systemOffered = false;
    bool ticketOffered = false;
    std::optional<ProxyLogin> user;     // for the next attempt only
    ProxyEndpoint userFor;              // the proxy it was typed for: offered to no other
    QList<AcceptedProxyLogin> accepted; // one for each proxy at most
};
