#pragma once

#include "download/ProxyLoginSources.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

#include <optional>

// The system's proxies as Qt's network stack takes them.

// The HTTP proxy that requests for `location` go through; none without one.
std::optional<QNetworkProxy> proxyFor(const QUrl &location);
// Its "host:port", as every sentence names it; none without one.
std::optional<QString> proxyNameFor(const QUrl &location);
ProxyEndpoint endpointOf(const QNetworkProxy &proxy);

// The proxies the system (or the application) sets, without the logins written into them: the
// session offers those itself, once, instead of Qt offering them on every new connection.
// With `withTicket`, each HTTP proxy carries a fresh Negotiate token of the user's ticket.
class ProxiesWithoutLogins : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    bool withTicket = false;
};
