#pragma once

#include "download/proxy/ProxyLogin.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The proxy a request goes through, to which its logins are bound.
struct ProxyEndpoint {
    QString host;
    quint16 port = 0;

    bool operator==(const ProxyEndpoint &other) const { return host == other.host && port == other.port; }
    // "host:port" ("[2001:db8::8]:3128"), as every sentence names the proxy.
    QString name() const;
};

// A proxy the system names, how it is spoken to, and the login written in its setting.
struct ProxyRoute {
    ProxyEndpoint endpoint;
    // As the configuration names it and libcurl speaks it: "http", "https", "socks4", "socks4a",
    // "socks5" (the proxy's name looked up here) or "socks5h" (looked up by the proxy). Any other
    // scheme is kept as named: such a way is never spoken to, nor replaced by the direct one.
    QString scheme = QStringLiteral("http");
    std::optional<ProxyLogin> login;

    bool understood() const;
    bool socks() const;
};

// One way to the download server: through a proxy, or direct (none).
using ProxyWay = std::optional<ProxyRoute>;

// The ways the system's configuration names for the package's address, in its order, settled
// once per run before the first request and followed by every request of the run: a way that
// cannot be reached is passed over for the next.
struct ProxyWays {
    QList<ProxyWay> ways{ProxyWay()}; // never empty
    qsizetype next = 0;               // the way the next request takes
    QStringList passedOver;           // the proxies passed over, "host:port", in order
    // The proxy script that could not be read in time ("" when its address is unknown); the
    // direct way is taken instead, as the system does.
    std::optional<QString> unreadScript;
    // The lookup gave no answer at all: no way is known, and none is taken, least of all the
    // direct one past a proxy the settings may name.
    bool lookupFailed = false;
    QUrl location; // the address the system named them for

    const ProxyWay &current() const { return ways.at(next); }
    bool anotherAfter() const { return next + 1 < ways.size(); }
    // The next way, after the current one could not be reached.
    void passOver();
};

// The ways already known for `address`: those carried from the run's earlier attempt or settled
// by this one, when named for it. A script not read in time stays unread for the run: without
// it the system goes direct, and asking again would wait out its limit at every address. None:
// the system is to be asked.
std::optional<ProxyWays> knownWaysFor(const QUrl &address, const ProxyWays &settled,
                                      const std::optional<ProxyWays> &carried);

// Why no request can take the current way, told: the lookup gave no answer, or the way's scheme
// is one this program cannot speak; none when it can be taken.
std::optional<QString> whyNotTaken(const ProxyWays &ways);

// The failure of the run's last way, told with the ways before it: the proxies passed over, or
// the proxy script that could not be read; `unreachable`: that way could not be reached either.
QString toldAfterTheWays(const ProxyWays &ways, const QString &reason, bool unreachable);
