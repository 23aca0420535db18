/*
 * Names a proxy and steps to the next way, noting proxies but not the direct way as passed over.
 */
#include "download/ProxyWays.h"

QString ProxyEndpoint::name() const
{
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

void ProxyWays::passOver()
{
    if (const ProxyWay &way = current())
        passedOver.append(way->endpoint.name());
    // Needs anotherAfter() to hold beforehand, or current() would then index past the list.
    ++next;
}
