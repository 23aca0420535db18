#include "download/ProxyLoginSources.h"

#include "download/NegotiateToken.h"

namespace {

// The login written in the setting of the proxy that `location` goes through.
std::optional<ProxyLogin> settingLogin(const QNetworkProxy &asking, const QUrl &location)
{
    for (const QNetworkProxy &proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(location)))
        if (proxy.hostName() == asking.hostName() && proxy.port() == asking.port() && !proxy.user().isEmpty())
            return ProxyLogin{proxy.user(), proxy.password()};
    return std::nullopt;
}

} // namespace

ProxyLoginLookups platformProxyLoginLookups()
{
    return {settingLogin, systemProxyLogin, [](const QString &host) { return negotiateToken(host).has_value(); }};
}

QString ProxyLoginRequest::proxyName() const
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

std::optional<ProxyLoginSources::Offer> ProxyLoginSources::next(const QNetworkProxy &proxy, const QUrl &location)
{
    if (!logins.settingOffered) {
        logins.settingOffered = true;
        if (std::optional<ProxyLogin> login = lookups.setting(proxy, location))
            return Offer{std::move(*login), Source::setting};
    }
    if (!logins.systemOffered) {
        logins.systemOffered = true;
        if (std::optional<ProxyLogin> login = lookups.system(proxy.hostName(), proxy.port()))
            return Offer{std::move(*login), Source::system};
    }
    if (std::optional<Offer> offer = ticket(proxy))
        return offer;
    if (logins.user) {
        Offer offer{std::move(*logins.user), Source::user};
        logins.user.reset(); // offered once: the next attempt's comes from the user again
        return offer;
    }
    return std::nullopt;
}

std::optional<ProxyLoginSources::Offer> ProxyLoginSources::ticket(const QNetworkProxy &proxy)
{
    if (logins.ticketOffered)
        return std::nullopt;
    logins.ticketOffered = true;
    if (!lookups.ticket(proxy.hostName()))
        return std::nullopt;
    return Offer{ProxyLogin{}, Source::ticket};
}

void ProxyLoginSources::refused(const Offer &offer)
{
    // The user knows the logins of the setting, the keychain and the prompt, not a ticket.
    if (offer.source != Source::ticket)
        knownLoginRefused = true;
}

ProxyLoginRequired ProxyLoginSources::required(const QNetworkProxy &proxy) const
{
    ProxyLogins used = logins;
    used.user.reset();
    return ProxyLoginRequired{ProxyLoginRequest{proxy.hostName(), proxy.port(), knownLoginRefused}, used};
}

std::optional<QNetworkProxy> proxyFor(const QUrl &location)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(location));
    if (proxies.isEmpty() || proxies.first().type() != QNetworkProxy::HttpProxy)
        return std::nullopt;
    return proxies.first();
}

std::optional<QString> proxyNameFor(const QUrl &location)
{
    if (const std::optional<QNetworkProxy> proxy = proxyFor(location))
        return ProxyLoginRequest{proxy->hostName(), proxy->port()}.proxyName();
    return std::nullopt;
}

QList<QNetworkProxy> ProxiesWithoutLogins::queryProxy(const QNetworkProxyQuery &query)
{
    QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
    for (QNetworkProxy &proxy : proxies) {
        proxy.setUser(QString());
        proxy.setPassword(QString());
        if (withTicket && proxy.type() == QNetworkProxy::HttpProxy)
            if (const std::optional<QByteArray> token = negotiateToken(proxy.hostName()))
                proxy.setRawHeader("Proxy-Authorization", "Negotiate " + *token);
    }
    return proxies;
}
