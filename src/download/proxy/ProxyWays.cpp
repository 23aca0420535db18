/*
 * Keeps track of which way a run is on and words its failures. Passing a way over moves the index
 * on and records the proxy's name; the wording functions later read both to tell what was tried
 * before the current way. Ways already known are reused for the same address, and an unread script
 * is carried over to other addresses.
 */
#include "download/proxy/ProxyWays.h"

#include "download/texts/DownloadTexts.h"

QString ProxyEndpoint::name() const
{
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

// The direct way leaves no name behind, but the index moves on either way. The caller must first
// know that another way follows, since current() reads the list at this index.
void ProxyWays::passOver()
{
    if (const ProxyWay &way = current())
        passedOver.append(way->endpoint.name());
    ++next;
}

std::optional<ProxyWays> knownWaysFor(const QUrl &address, const ProxyWays &settled,
                                      const std::optional<ProxyWays> &carried)
{
    if (carried && carried->location == address)
        return carried;
    if (settled.location == address)
        return settled;
    std::optional<QString> script = settled.unreadScript;
    if (!script && carried)
        script = carried->unreadScript;
    if (!script)
        return std::nullopt;
    // A fresh value already holds the direct way alone, at index 0 with nothing passed over.
    ProxyWays unread;
    unread.unreadScript = script;
    unread.location = address;
    return unread;
}

std::optional<QString> whyNotTaken(const ProxyWays &ways)
{
    // Must come first: after a failed lookup the list still holds its default direct way, which
    // would otherwise look fit to take.
    if (ways.lookupFailed)
        return downloadText::proxyLookupFailed();
    if (const ProxyWay &way = ways.current(); way && !way->understood())
        return toldAfterTheWays(ways, downloadText::proxySchemeUnknown(way->endpoint.name(), way->scheme), false);
    return std::nullopt;
}

QString toldAfterTheWays(const ProxyWays &ways, const QString &reason, bool unreachable)
{
    const ProxyWay &last = ways.current();
    QStringList before;
    if (ways.unreadScript)
        before.append(downloadText::proxyScriptUnread(*ways.unreadScript));
    if (!ways.passedOver.isEmpty()) {
        // When the last proxy was unreachable too, one sentence names them all and replaces the
        // reason: with "a:3128" passed over and "b:3128" current, it lists both in that order.
        if (last && unreachable)
            return downloadText::noProxyReachable(ways.passedOver + QStringList{last->endpoint.name()});
        before.append(downloadText::proxiesUnreachable(ways.passedOver));
    }
    if (before.isEmpty())
        return reason;
    return before.join(u' ') + u' ' + (last ? reason : downloadText::withoutProxy(reason));
}
