#pragma once

#include "download/ProxyLogin.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#include <functional>
#include <optional>

// Where the logins for a proxy come from, each a lookup the session calls on its own thread; the
// platform's by default, others in tests.
struct ProxyLoginLookups {
    // The login written in the setting of `proxy`, on the way to `location`.
    std::function<std::optional<ProxyLogin>(const QNetworkProxy &proxy, const QUrl &location)> setting;
    // The login the system keeps for the proxy at `host` and `port` (see systemProxyLogin).
    std::function<std::optional<ProxyLogin>(const QString &host, quint16 port)> system;
    // Whether the user holds a Kerberos ticket for the proxy at `host`.
    std::function<bool(const QString &host)> ticket;
};

// The platform's: the application's proxy setting, the Mac's keychain, the user's GSSAPI tickets.
ProxyLoginLookups platformProxyLoginLookups();

// Which login a proxy that asks is offered next, one source after the other, each once in a
// run: the login written in the proxy setting, the system's (the Mac's keychain), the user's
// own Kerberos ticket (sent by the session itself as Negotiate, see NegotiateToken.h), then
// the login the user typed for this attempt. One per attempt, on the session's thread;
// what it used up goes to the next attempt in ProxyLoginRequired.
class ProxyLoginSources {
public:
    enum class Source { setting, system, ticket, user };
    struct Offer {
        ProxyLogin login;
        Source source;
    };

    ProxyLoginSources(ProxyLogins logins, ProxyLoginLookups lookups)
        : logins(std::move(logins)), lookups(std::move(lookups))
    {
    }

    // The next login for `proxy`, asked on the way to `location`; none when no source is left.
    std::optional<Offer> next(const QNetworkProxy &proxy, const QUrl &location);
    // The ticket, unless it was offered before or the user has none for `proxy`: for a proxy
    // that asks for Negotiate alone, which Qt then reports as an answer it cannot read.
    std::optional<Offer> ticket(const QNetworkProxy &proxy);
    // The proxy did not take `offer`.
    void refused(const Offer &offer);
    // What the run needs to ask the user: the proxy, whether a login the user knows of was
    // refused, and what this attempt used up.
    ProxyLoginRequired required(const QNetworkProxy &proxy) const;

private:
    ProxyLogins logins;
    const ProxyLoginLookups lookups;
    bool knownLoginRefused = false;
};

// The HTTP proxy that requests for `location` go through; none without one.
std::optional<QNetworkProxy> proxyFor(const QUrl &location);
// Its "host:port", as every sentence names it; none without one.
std::optional<QString> proxyNameFor(const QUrl &location);

// The proxies the system (or the application) sets, without the logins written into them: the
// session offers those itself, once, instead of Qt offering them on every new connection.
// With `withTicket`, each HTTP proxy carries a fresh Negotiate token of the user's ticket.
class ProxiesWithoutLogins : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    bool withTicket = false;
};
