/*
 * Asks Qt for the proxies of an address and turns the first into a route, flagged true for SOCKS5
 * and false for HTTP.
 */
#include "download/SystemProxy.h"

#include <QNetworkProxyFactory>

std::optional<ProxyRoute> systemProxyFor(const QUrl &location)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(location));
    if (proxies.isEmpty())
        return std::nullopt;
    const QNetworkProxy &proxy = proxies.first();
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy: return ProxyRoute{ProxyEndpoint{proxy.hostName(), proxy.port()}, false};
    case QNetworkProxy::Socks5Proxy: return ProxyRoute{ProxyEndpoint{proxy.hostName(), proxy.port()}, true};
    // NoProxy ends here too, whatever follows it in the list.
    default: return std::nullopt;
    }
}
