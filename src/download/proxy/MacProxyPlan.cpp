/*
 * Turns the Mac's proxy settings, or the system's own answer for an address, into an ordered list
 * of ways. The lookup asks the system first and plans from the settings when that gives no answer.
 * Either path can name a script; it is run on the spot, and what it answers takes the script's
 * place in the order. The settings are read afresh at each call, so nothing is kept between
 * lookups.
 */
#include "download/proxy/MacProxyPlan.h"

#include <QRegularExpression>

namespace {

// An exception as System Settings takes it: a name ("intranet.example"), a pattern with "*"
// ("*.local"), or a domain given with a leading dot (".example"), each without regard to case.
bool excepted(const QString &host, const QString &exception)
{
    // An entry of blanks alone trims to nothing and excepts no host.
    const QString pattern = exception.trimmed();
    if (pattern.isEmpty())
        return false;
    if (pattern.startsWith(u'.'))
        return host.endsWith(pattern, Qt::CaseInsensitive) || host.compare(pattern.mid(1), Qt::CaseInsensitive) == 0;
    // The converted expression is anchored at both ends, so the whole host must match: "*.local"
    // takes "printer.local" but not "printer.local.example", and a plain name takes just itself.
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern),
                                      QRegularExpression::CaseInsensitiveOption);
    return wildcard.match(host).hasMatch();
}

} // namespace

MacProxyPlan planFromMacSettings(const MacProxySettings &settings, const QUrl &location)
{
    MacProxyPlan plan;
    // An empty script address counts as no script and falls through to discovery and the fixed
    // proxies.
    if (settings.script && !settings.script->isEmpty()) {
        plan.script = settings.script;
        return plan;
    }
    if (settings.autoDiscovery) {
        plan.script = QStringLiteral("http://wpad/wpad.dat");
        plan.discovered = true;
        return plan;
    }
    const QString host = location.host();
    const bool direct = (settings.excludeSimpleHostnames && !host.contains(u'.'))
                        || std::any_of(settings.exceptions.begin(), settings.exceptions.end(),
                                       [&](const QString &exception) { return excepted(host, exception); });
    // At most one fixed proxy is planned: with both set, the HTTPS one wins and SOCKS is not added
    // behind it. Its scheme is "http" because that is how the proxy itself is spoken to, whatever
    // the download's address uses. An excepted host gets the direct way, so the list is never
    // empty when no script is named.
    if (!direct && settings.https)
        plan.ways.append(ProxyRoute{
            ProxyEndpoint{settings.https->first, quint16(settings.https->second)}, QStringLiteral("http"), {}});
    else if (!direct && settings.socks)
        plan.ways.append(ProxyRoute{
            ProxyEndpoint{settings.socks->first, quint16(settings.socks->second)}, QStringLiteral("socks5h"), {}});
    else
        plan.ways.append(ProxyWay());
    return plan;
}

namespace {

// The ways a script's answer names; a script among them is never run in turn.
void appendWays(QList<ProxyWay> &ways, const std::vector<MacProxyEntry> &entries)
{
    // Script entries add nothing, so an answer made up of them alone leaves the list as it was.
    for (const MacProxyEntry &entry : entries) {
        const ProxyEndpoint endpoint{entry.host, quint16(entry.port)};
        switch (entry.kind) {
        case MacProxyEntry::Kind::direct: ways.append(ProxyWay()); break;
        case MacProxyEntry::Kind::http: ways.append(ProxyRoute{endpoint, QStringLiteral("http"), {}}); break;
        case MacProxyEntry::Kind::socks: ways.append(ProxyRoute{endpoint, QStringLiteral("socks5h"), {}}); break;
        case MacProxyEntry::Kind::scriptAddress:
        case MacProxyEntry::Kind::scriptText: break;
        }
    }
}

} // namespace

ProxyWayLookup macProxyWayLookup(std::function<MacProxySettings()> read,
                                 std::function<std::optional<std::vector<MacProxyEntry>>(const QString &location)> ask,
                                 MacProxyScriptRun run)
{
    return {[read, ask, run](const QUrl &location, std::chrono::milliseconds limit) -> std::optional<QList<ProxyWay>> {
                const QString address = QString::fromUtf8(location.toEncoded());
                std::optional<std::vector<MacProxyEntry>> named = ask(address);
                if (!named) { // the settings as the system would have planned them
                    // The plan's fixed ways are final and returned as they are; a planned script
                    // is instead wrapped as a single entry, so that the loop below runs it like
                    // one the system named.
                    const MacProxyPlan plan = planFromMacSettings(read(), location);
                    if (!plan.script)
                        return plan.ways;
                    named = std::vector<MacProxyEntry>{{MacProxyEntry::Kind::scriptAddress, *plan.script, 0}};
                }
                QList<ProxyWay> ways;
                for (const MacProxyEntry &entry : *named) {
                    if (entry.kind != MacProxyEntry::Kind::scriptAddress
                        && entry.kind != MacProxyEntry::Kind::scriptText) {
                        // Added one at a time to keep the order: for a proxy, a script and direct,
                        // the script's ways land between the other two.
                        appendWays(ways, {entry});
                        continue;
                    }
                    // A script that gives no answer: none, and the direct way is taken, as the system takes it.
                    const std::optional<std::vector<MacProxyEntry>> answer = run(entry, address, limit);
                    // One script without an answer gives up the whole lookup, the ways already
                    // gathered included.
                    if (!answer)
                        return std::nullopt;
                    appendWays(ways, *answer);
                }
                return ways;
            },
            [read] {
                // An empty address will do here, since the script is decided before the host is
                // looked at and the planned ways are not used.
                const MacProxyPlan plan = planFromMacSettings(read(), QUrl());
                // The guessed address is withheld: the empty string says "discovery", while none
                // says that no script is named.
                if (plan.discovered)
                    return std::optional(QString());
                return plan.script;
            }};
}
