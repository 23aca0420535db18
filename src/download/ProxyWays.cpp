/*
 * Writes a proxy's address for display, tells which schemes count as spoken, and moves past a
 * proxy while noting its name.
 */
#include "download/ProxyWays.h"

QString ProxyEndpoint::name() const
{
    // Brackets keep an IPv6 host apart from the port: ::1 with 3128 becomes [::1]:3128.
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("%1:%2").arg(shown).arg(port);
}

bool ProxyRoute::understood() const
{
    static const QStringList spoken{QStringLiteral("http"),    QStringLiteral("https"),  QStringLiteral("socks4"),
                                    QStringLiteral("socks4a"), QStringLiteral("socks5"), QStringLiteral("socks5h")};
    return spoken.contains(scheme);
}

bool ProxyRoute::socks() const
{
    return understood() && scheme.startsWith(QStringLiteral("socks"));
}

void ProxyWays::passOver()
{
    if (const ProxyWay &way = current())
        passedOver.append(way->endpoint.name());
    ++next;
}
