#pragma once

#include "download/proxy/ProxyWays.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

// What the system's proxy configuration is asked. `ways` is called on a thread of its own and
// may take up to `limit` (a proxy script is fetched and run); once that has passed, whatever it
// started costs nothing more. `script` only reads the settings. The platform's by default,
// others in tests.
struct ProxyWayLookup {
    // The ways the configuration names for `location`, in its order: its proxies, whatever their
    // scheme, and the direct way; none when it had no answer within `limit`; an empty list when
    // the lookup failed (the configuration always names at least the direct way).
    std::function<std::optional<QList<ProxyWay>>(const QUrl &location, std::chrono::milliseconds limit)> ways;
    // The address of the proxy script the configuration names; "" when the script is found by
    // automatic discovery; none when it names no script.
    std::function<std::optional<QString>()> script;
};

// The system's settings: on a Mac as the system decides them; on Linux through libproxy (the
// proxy variables of the environment, the desktop's settings, a proxy script fetched and run),
// asked in a child process of its own that is ended at the limit.
ProxyWayLookup platformProxyWayLookup();
#ifndef Q_OS_MACOS
// libproxy's answer as `program` gives it (see LibproxyLookup.h): the platform's lookup, or in
// tests a program that fails as the real one may.
ProxyWayLookup libproxyWayLookup(const QString &program);
#endif

// Settles the ways to `location` once, without holding up `context`'s thread: the lookup runs
// on a thread of its own, and what it gives within `limit` reaches `settled` on `context`'s
// thread; after `limit`, the direct way alone does, with the script named unread, as the system
// itself goes direct when its script cannot be had; a lookup that failed settles no way at all
// (`lookupFailed`). The lookup and any script it runs learn only the address's scheme, host and
// port, as browsers hand a script an https address: its path, query and login stay with the
// request. A lookup that never ends is left behind and holds nothing of the caller's; `settled`
// is called once, and never after `context` is gone.
void settleProxyWays(const QUrl &location, const ProxyWayLookup &lookup, std::chrono::milliseconds limit,
                     QObject *context, std::function<void(ProxyWays)> settled);

// The way a proxy URL of the system's configuration names: "http://[user:password@]host:port",
// "https://...", "socks4://...", "socks4a://...", "socks5://...", "socks5h://..." ("socks://" is
// taken as "socks5h://"), "direct://"; a scheme of any other name is kept as named; none without a
// host.
std::optional<ProxyWay> proxyWayFrom(const QUrl &named);
