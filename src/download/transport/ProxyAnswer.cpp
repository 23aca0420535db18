#include "download/transport/ProxyAnswer.h"

#include <QList>

ProxyFinding judgeProxyAnswer(const QByteArray &head, const ProxySchemes &offered)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool number = false;
    const int status = statusLine.value(1).toInt(&number);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !number)
        return {ProxyFinding::Kind::unknown, 0, {}};
    QByteArray squidError;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        if (name.compare("X-Squid-Error", Qt::CaseInsensitive) == 0)
            squidError = line.mid(colon + 1).trimmed();
    }
    if (status / 100 == 2)
        return {ProxyFinding::Kind::accepted, 0, {}};
    if (status == 401 || status == 407)
        return {ProxyFinding::Kind::refused, 0, offered};
    if (status == 500 || status == 502 || status == 503 || status == 504) {
        // squid names its own error: no address for the name, or no route to any (a CONNECT to an
        // unknown name, in squid 5 and later, with no system error behind it).
        if (squidError.startsWith("ERR_DNS_FAIL") || squidError == "ERR_CANNOT_FORWARD 0")
            return {ProxyFinding::Kind::cannotFind, status, {}};
        return {ProxyFinding::Kind::cannotReach, status, {}};
    }
    return {ProxyFinding::Kind::refusedTarget, status, {}};
}
