/*
 * Asks a proxy over a plain TCP connection to open a tunnel and reports what came of it. The
 * constructor starts the time limit and a first request without a login; a refusal can lead to a
 * second request with it. Answer, error and timeout all end in report(), which calls `done` once
 * and deletes the object, so it must live on the heap in a thread with an event loop.
 */
#include "download/ProxyProbe.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace {

// Long enough for any proxy that answers at all.
constexpr std::chrono::seconds probeLimit{10};

} // namespace

QByteArray ProxyProbe::tunnelTo(const QUrl &location)
{
    return location.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(location.port(443));
}

ProxyProbe::ProxyProbe(const QNetworkProxy &proxy, QByteArray target, ProxyLogin login,
                       std::function<void(ProxyFinding)> done, QObject *parent)
    : QObject(parent), proxy(proxy), target(std::move(target)), login(std::move(login)), done(std::move(done))
{
    // One limit for both requests together: the second does not restart it.
    QTimer::singleShot(probeLimit, this, [this] { report({ProxyFinding::Kind::unknown}); });
    ask(false);
}

void ProxyProbe::ask(bool withLogin)
{
    // Deferred, because the second request starts inside a signal of this very socket.
    if (socket)
        socket->deleteLater();
    socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    // New for each request, so that the second answer is not judged with the first one's bytes.
    auto head = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::connected, this, [this, withLogin] {
        QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (withLogin)
            request += "Proxy-Authorization: Basic " + (login.user.toUtf8() + ':' + login.password.toUtf8()).toBase64()
                       + "\r\n";
        socket->write(request + "\r\n");
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, head, withLogin] {
        *head += socket->readAll();
        // The head may arrive in pieces; nothing is judged before its closing blank line.
        if (!head->contains("\r\n\r\n"))
            return;
        bool basic = false;
        const ProxyFinding finding = judgeProxyAnswer(*head, &basic);
        socket->abort();
        if (!withLogin && finding.kind == ProxyFinding::Kind::refused)
            basic ? ask(true) : report({ProxyFinding::Kind::loginNeedsBasic});
        else
            report(finding);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, head](QAbstractSocket::SocketError error) {
        if (head->contains("\r\n\r\n"))
            return; // answered: the connection's end is of no interest
        report({error == QAbstractSocket::RemoteHostClosedError ? ProxyFinding::Kind::closed
                                                                : ProxyFinding::Kind::unknown});
    });
    socket->connectToHost(proxy.hostName(), proxy.port());
}

void ProxyProbe::report(ProxyFinding finding)
{
    if (reported)
        return;
    // Set first, so that a signal from the abort or a late timer cannot call `done` again.
    reported = true;
    if (socket)
        socket->abort();
    done(finding);
    deleteLater();
}
