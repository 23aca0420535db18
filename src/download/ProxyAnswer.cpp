#include "download/ProxyAnswer.h"

#include <QList>

ProxyFinding judgeProxyAnswer(const QByteArray &head, bool *basicAsked)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool number = false;
    const int status = statusLine.value(1).toInt(&number);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !number)
        return {ProxyFinding::Kind::unknown};
    bool basic = false;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Proxy-Authenticate", Qt::CaseInsensitive) == 0
            && line.mid(colon + 1).trimmed().toLower().startsWith("basic"))
            basic = true;
    }
    if (basicAsked)
        *basicAsked = basic;
    if (status == 200)
        return {ProxyFinding::Kind::accepted};
    if (status == 401 || status == 407)
        return {ProxyFinding::Kind::refused};
    return {ProxyFinding::Kind::refusedTarget, status};
}
