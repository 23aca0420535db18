// The system's proxy configuration as libproxy reads it (the environment's proxy variables, the
// desktop's settings, a proxy script fetched and run by its script runner), as Qt reads it here.

#include "download/SystemProxy.h"

#include <proxy.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

// libproxy is not safe to call from several threads, and the script engine it loads must not
// see its thread end: its thread-local clean-up calls into code the library has unloaded by
// then, which crashes the process at its end. One thread, started on first use and never ended
// or joined, asks it for every lookup in turn; a script that hangs holds up only lookups, and
// the process ends without waiting for it.
class LibproxyThread {
public:
    static LibproxyThread &instance()
    {
        static auto *thread = new LibproxyThread; // never destroyed: its thread may be inside libproxy
        return *thread;
    }

    QList<QUrl> proxiesFor(const QUrl &location)
    {
        auto answer = std::make_shared<std::promise<QList<QUrl>>>();
        std::future<QList<QUrl>> proxies = answer->get_future();
        {
            const std::lock_guard lock(mutex);
            asked.push_back({location.toEncoded(), answer});
        }
        more.notify_one();
        return proxies.get();
    }

private:
    struct Asked {
        QByteArray location;
        std::shared_ptr<std::promise<QList<QUrl>>> answer;
    };

    LibproxyThread()
    {
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        pxProxyFactory *factory = px_proxy_factory_new();
        for (;;) {
            Asked next;
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [this] { return !asked.empty(); });
                next = std::move(asked.front());
                asked.pop_front();
            }
            QList<QUrl> named;
            if (char **proxies = factory ? px_proxy_factory_get_proxies(factory, next.location.constData()) : nullptr) {
                for (char **proxy = proxies; *proxy; ++proxy)
                    named.append(QUrl::fromEncoded(*proxy));
                px_proxy_factory_free_proxies(proxies);
            }
            next.answer->set_value(named);
        }
    }

    std::mutex mutex;
    std::condition_variable more;
    std::deque<Asked> asked;
};

} // namespace

ProxyWayLookup platformProxyWayLookup()
{
    return {[](const QUrl &location) {
                QList<ProxyWay> ways;
                for (const QUrl &named : LibproxyThread::instance().proxiesFor(location))
                    if (const std::optional<ProxyWay> way = proxyWayFrom(named))
                        ways.append(*way);
                return ways;
            },
            [] {
                // As libproxy reads the environment for an https address: "pac+URL" names a
                // script, "wpad://" asks for discovery.
                for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
                    const QString value = qEnvironmentVariable(name);
                    if (value.isEmpty())
                        continue;
                    if (value.startsWith(QStringLiteral("pac+")))
                        return std::optional(value.mid(4));
                    if (value.startsWith(QStringLiteral("wpad:")))
                        return std::optional(QString());
                    return std::optional<QString>();
                }
                return std::optional<QString>();
            }};
}
