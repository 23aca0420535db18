#pragma once

#include "download/ProxyAnswer.h"
#include "download/ProxyLogin.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QUrl>

#include <functional>

class QTcpSocket;

// Qt reports several of a proxy's answers alike: a proxy that refuses a login with 401 instead
// of 407 (tinyproxy), one that refuses the site with 502 or 504 after taking the login, and one
// that closes the connection after a login (which Qt then asks for again, as if refused). This
// asks the proxy itself, on a connection of its own: first without a login, to learn whether it
// takes Basic at all, then with the login. It reports once, on the thread it lives on, and then
// deletes itself.
class ProxyProbe : public QObject {
public:
    // What CONNECT asks for on the way to `location`: "host:port".
    static QByteArray tunnelTo(const QUrl &location);

    ProxyProbe(const QNetworkProxy &proxy, QByteArray target, ProxyLogin login, std::function<void(ProxyFinding)> done,
               QObject *parent);

private:
    void ask(bool withLogin);
    void report(ProxyFinding finding);

    const QNetworkProxy proxy;
    const QByteArray target; // "host:port"
    const ProxyLogin login;
    const std::function<void(ProxyFinding)> done;
    QTcpSocket *socket = nullptr;
    bool reported = false;
};
