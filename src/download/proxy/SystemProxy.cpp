#include "download/proxy/SystemProxy.h"

#ifdef Q_OS_MACOS
#include "download/proxy/MacProxyPlan.h"
#endif

#include <QObject>
#include <QTimer>

#include <memory>
#include <mutex>
#include <thread>

namespace {

// Where a lookup's answer goes: the caller's object while it lives, nowhere after.
struct AnswerTo {
    std::mutex mutex;
    QObject *context = nullptr;
};

} // namespace

#ifdef Q_OS_MACOS
ProxyWayLookup platformProxyWayLookup()
{
    // The system decides the ways for the address, and runs its scripts within the lookup's limit.
    return macProxyWayLookup(readMacProxySettings, macSystemProxiesFor, runMacProxyScript);
}
#endif

std::optional<ProxyWay> proxyWayFrom(const QUrl &named)
{
    QString scheme = named.scheme().toLower();
    if (scheme == QStringLiteral("direct"))
        return ProxyWay();
    if (named.host().isEmpty())
        return std::nullopt;
    // "socks" names no version: SOCKS5, the name looked up by the proxy.
    if (scheme == QStringLiteral("socks"))
        scheme = QStringLiteral("socks5h");
    ProxyRoute route{ProxyEndpoint{named.host(), 0}, scheme, std::nullopt};
    const int usual = scheme == QStringLiteral("http") ? 80 : scheme == QStringLiteral("https") ? 443 : 1080;
    route.endpoint.port = quint16(named.port(usual));
    if (!named.userName().isEmpty())
        route.login = ProxyLogin{named.userName(QUrl::FullyDecoded), named.password(QUrl::FullyDecoded)};
    return ProxyWay(route);
}

void settleProxyWays(const QUrl &location, const ProxyWayLookup &lookup, std::chrono::milliseconds limit,
                     QObject *context, std::function<void(ProxyWays)> settled)
{
    // Both ends run on `context`'s thread, the first one there decides.
    auto decided = std::make_shared<bool>(false);
    auto deliver = [decided, location, settled = std::move(settled)](ProxyWays ways) {
        ways.location = location;
        if (!std::exchange(*decided, true))
            settled(std::move(ways));
    };
    ProxyWays unread;
    unread.unreadScript = lookup.script ? lookup.script().value_or(QString()) : QString();
    QTimer::singleShot(limit, context, [deliver, unread] { deliver(unread); });

    auto answerTo = std::make_shared<AnswerTo>();
    answerTo->context = context;
    QObject::connect(context, &QObject::destroyed, [answerTo] {
        const std::lock_guard lock(answerTo->mutex);
        answerTo->context = nullptr;
    });
    QUrl asked;
    asked.setScheme(location.scheme());
    asked.setHost(location.host());
    asked.setPort(location.port());
    asked.setPath(QStringLiteral("/"));
    std::thread([answerTo, ways = lookup.ways, asked, limit, deliver, unread] {
        // No answer within the limit is told as the limit tells it, whichever comes first.
        ProxyWays found = unread;
        if (const std::optional<QList<ProxyWay>> named = ways(asked, limit)) {
            found = ProxyWays();
            if (named->isEmpty())
                found.lookupFailed = true;
            else
                found.ways = *named;
        }
        {
            const std::lock_guard lock(answerTo->mutex);
            if (answerTo->context)
                QMetaObject::invokeMethod(
                    answerTo->context, [deliver, found] { deliver(found); }, Qt::QueuedConnection);
        }
    }).detach();
}
