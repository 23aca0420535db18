// The system's proxy configuration as libproxy reads it (the environment's proxy variables, the
// desktop's settings, a proxy script fetched and run by its script runner), asked in a child
// process of its own for each lookup.

#include "download/proxy/SystemProxy.h"

#include "download/proxy/LibproxyLookup.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// libproxy runs a script in the process that asks, with no limit: a script that loops would
// hold a core, and one that allocates would grow the process, for as long as the program runs.
// Its script engine also crashes a thread that ends after it ran. A child process takes all of
// that with it when it is ended at the limit; it ends itself should the program go first.
// None when it gave no answer within the limit; an empty list when it gave none at all: it could
// not start, crashed, ended in failure or printed no proxy URL (libproxy names the direct way
// when it names nothing else).
std::optional<QList<QUrl>> proxiesFor(const QString &program, const QUrl &location, std::chrono::milliseconds limit)
{
    QProcess lookup;
    lookup.setProgram(program);
    lookup.setStandardErrorFile(QProcess::nullDevice());
    lookup.start();
    if (!lookup.waitForStarted(int(limit.count())))
        return QList<QUrl>();
    lookup.write(location.toEncoded() + '\n');
    lookup.closeWriteChannel();
    if (!lookup.waitForFinished(int(limit.count()))) {
        if (lookup.state() == QProcess::NotRunning) // it could not be read from, or went
            return QList<QUrl>();
        lookup.kill();
        lookup.waitForFinished(-1);
        return std::nullopt;
    }
    if (lookup.exitStatus() != QProcess::NormalExit || lookup.exitCode() != 0)
        return QList<QUrl>();
    QList<QUrl> named;
    for (const QByteArray &line : lookup.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            named.append(QUrl::fromEncoded(line));
    return named;
}

} // namespace

ProxyWayLookup libproxyWayLookup(const QString &program)
{
    return {[program](const QUrl &location, std::chrono::milliseconds limit) -> std::optional<QList<ProxyWay>> {
                const std::optional<QList<QUrl>> proxies = proxiesFor(program, location, limit);
                if (!proxies)
                    return std::nullopt;
                QList<ProxyWay> ways;
                for (const QUrl &named : *proxies)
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

ProxyWayLookup platformProxyWayLookup()
{
    // Beside the executable, found without the application object, which a lookup that is still
    // under way when the program quits outlives.
    return libproxyWayLookup(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + u'/'
                             + QLatin1StringView(libproxyLookupProgram));
}
