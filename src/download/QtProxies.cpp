/*
 * Asks Qt for the proxies of a URL and gives back either the one HTTP proxy in front or the whole
 * list stripped of logins. ProxiesWithoutLogins puts its query to the static proxyForQuery(),
 * which consults the application's factory, so it must not be installed as that factory itself or
 * it would call itself.
 */
#include "download/QtProxies.h"

#include "download/NegotiateToken.h"

std::optional<QNetworkProxy> proxyFor(const QUrl &location)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(location));
    // Only the first entry counts: a SOCKS or direct entry ahead of an HTTP proxy gives none.
    if (proxies.isEmpty() || proxies.first().type() != QNetworkProxy::HttpProxy)
        return std::nullopt;
    return proxies.first();
}

std::optional<QString> proxyNameFor(const QUrl &location)
{
    if (const std::optional<QNetworkProxy> proxy = proxyFor(location))
        return endpointOf(*proxy).name();
    return std::nullopt;
}

ProxyEndpoint endpointOf(const QNetworkProxy &proxy)
{
    return ProxyEndpoint{proxy.hostName(), proxy.port()};
}

QList<QNetworkProxy> ProxiesWithoutLogins::queryProxy(const QNetworkProxyQuery &query)
{
    QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
    for (QNetworkProxy &proxy : proxies) {
        proxy.setUser(QString());
        proxy.setPassword(QString());
        // The token is made for this proxy's host at each query; without one the proxy goes out
        // with no such header.
        if (withTicket && proxy.type() == QNetworkProxy::HttpProxy)
            if (const std::optional<QByteArray> token = negotiateToken(proxy.hostName()))
                proxy.setRawHeader("Proxy-Authorization", "Negotiate " + *token);
    }
    return proxies;
}
