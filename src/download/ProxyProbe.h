#pragma once

#include "download/ProxyLogin.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>

#include <functional>

class QTcpSocket;

// What a proxy made of a request to open a tunnel.
struct ProxyFinding {
    enum class Kind {
        accepted,        // it opened the tunnel
        refused,         // it wants a(nother) login: 401 or 407
        closed,          // it ended the connection without an answer
        refusedTarget,   // it answered with another status (403, 502, 504, ...)
        loginNeedsBasic, // it asks, but not for Basic: the login is not sent in the clear to it
        unknown,         // unreachable, or no answer in time
    };
    Kind kind = Kind::unknown;
    int status = 0; // for refusedTarget
};

// What the head of a proxy's answer to CONNECT says; `basicAsked` tells whether its challenge
// offers Basic.
ProxyFinding judgeProxyAnswer(const QByteArray &head, bool *basicAsked = nullptr);

// Qt reports several of a proxy's answers alike: a proxy that refuses a login with 401 instead
// of 407 (tinyproxy), one that refuses the site with 502 or 504 after taking the login, and one
// that closes the connection after a login (which Qt then asks for again, as if refused). This
// asks the proxy itself, on a connection of its own: first without a login, to learn whether it
// takes Basic at all, then with the login. It reports once, on the thread it lives on, and then
// deletes itself.
class ProxyProbe : public QObject {
public:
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
