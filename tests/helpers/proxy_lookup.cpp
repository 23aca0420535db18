// The program's own lookup of the system's proxy for a location, as a run settles it, for the
// Mac test run: it prints what the system's settings name before a download through a proxy is
// tried, so that a proxy the settings bypass is told apart from a login that fails.
//   proxy_lookup URL   prints one way a line, in order: "SCHEME HOST:PORT" ("http 127.0.0.1:3128",
//                      "socks5h ...") or "direct"; with "script ADDRESS" first when the settings
//                      name a script; "failed" when the lookup gave no answer at all

#include "download/proxy/SystemProxy.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    const ProxyWayLookup lookup = platformProxyWayLookup();
    if (const std::optional<QString> script = lookup.script())
        std::printf("script %s\n", qPrintable(script->isEmpty() ? QStringLiteral("(discovery)") : *script));
    const std::optional<QList<ProxyWay>> named = lookup.ways(QUrl(arguments[1]), std::chrono::seconds(15));
    if (named && named->isEmpty()) {
        std::printf("failed\n");
        return 1;
    }
    const QList<ProxyWay> ways = named.value_or(QList<ProxyWay>{ProxyWay()});
    for (const ProxyWay &way : ways)
        std::printf("%s\n", !way ? "direct" : qPrintable(way->scheme + u' ' + way->endpoint.name()));
    return 0;
}
