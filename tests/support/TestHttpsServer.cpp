/*
 * Answers HTTPS requests on a thread of its own with whatever response a test has scripted for the
 * path. A finished TLS connection goes to serve(), which gathers the request head, records it and
 * copies the route. notModified() and then ranged() adapt that copy to the request's headers, and
 * answer() writes the head and hands the body to sendPieces() or sendAsRead(). Tests and the
 * server thread share the routes, the records and the gate under one mutex, while sockets and
 * timers are touched on the server thread alone. On macOS prepareTestTls() has to run before the
 * first server is made.
 */
#include "TestHttpsServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimeZone>
#include <QTimer>

void prepareTestTls()
{
#ifdef Q_OS_MACOS
    // Asking the OpenSSL back end whether it is usable makes it look for libssl and warn when there
    // is none, which is no fault here.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.tlsbackend.ossl=false"));
    // Has to come before anything else in the process uses TLS: once Qt has settled on a back end
    // by itself, this call returns false and the program ends below.
    const bool chosen = QSslSocket::setActiveBackend(QStringLiteral("securetransport"));
    // An empty rule set lifts the silence again, so later warnings of that category show. It also
    // drops rules set earlier through the same call.
    QLoggingCategory::setFilterRules(QString());
    if (!chosen)
        qFatal("Qt's Secure Transport back end cannot be chosen; there are: %s",
               qPrintable(QSslSocket::availableBackends().join(QStringLiteral(", "))));
#endif
}

#include <memory>
#include <optional>

#include <sys/socket.h>

QString TestHttpsServer::fixture(const QString &name)
{
    return QStringLiteral(TEST_FIXTURES_DIR "/") + name;
}

QString TestHttpsServer::certificateFile(Certificate certificate)
{
    return TestHttpsServer::certificate(certificate == Certificate::trusted     ? QStringLiteral("server.pem")
                                        : certificate == Certificate::otherHost ? QStringLiteral("other-host.pem")
                                        : certificate == Certificate::untrusted
                                            ? QStringLiteral("untrusted.pem")
                                            : QStringLiteral("untrusted-other-host.pem"));
}

QString TestHttpsServer::certificate(const QString &name)
{
    return QStringLiteral(TEST_CERTIFICATES_DIR "/") + name;
}

namespace {

// Takes a bare file name, not a path, and reads the private key as well. A missing file ends the
// test program, since no handshake could succeed without it.
QByteArray readCertificate(const QString &name)
{
    QFile file(TestHttpsServer::certificate(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test certificate %s", qPrintable(name));
    return file.readAll();
}

// Statuses without an entry, such as the 416 given for a range that is not served, go out with the
// word "Status"; clients act on the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 304: return "Not Modified";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

class TestHttpsServer::Core : public QObject {
public:
    Core(TestHttpsServer &owner, Certificate certificate) : owner(owner), certificate(certificate) {}

    // Runs on the server thread. The QSslServer is made here and not in the constructor, which
    // runs on the test's thread, so that it and its sockets belong to the thread whose event loop
    // drives them. Port 0 lets the system choose a free one.
    quint16 listen()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(
            QSslCertificate(readCertificate(QFileInfo(TestHttpsServer::certificateFile(certificate)).fileName())));
        // One key serves all four kinds of certificate, so each of them has to be made for this
        // key.
        tls.setPrivateKey(QSslKey(readCertificate(QStringLiteral("server.key")), QSsl::Rsa));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server = new QSslServer(this);
        server->setSslConfiguration(tls);
        // QSslServer queues a connection once its handshake is done, so serve() gets sockets ready
        // for plain reads and writes. One signal may stand for several connections, hence the
        // loop.
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                serve(static_cast<QSslSocket *>(socket));
        });
        if (!server->listen(QHostAddress::LocalHost, 0))
            qFatal("test server cannot listen");
        return server->serverPort();
    }

private:
    void serve(QSslSocket *socket)
    {
        // The head may arrive over several reads, so it is kept between them in a buffer that
        // lives exactly as long as the socket.
        auto *head = new QByteArray;
        connect(socket, &QObject::destroyed, [head] { delete head; });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QIODevice::readyRead, socket, [this, socket, head] {
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            // The second word of the request line: "GET /a HTTP/1.1" gives "/a". A query stays
            // part of it, so a route must name it too; a line without a second word gives an empty
            // path.
            const QByteArray path = head->split(' ').value(1);
            Response response;
            {
                // The lock covers the recording and the copy only. A test may therefore change the
                // route while this answer is still being sent.
                QMutexLocker lock(&owner.mutex);
                owner.heads.append(*head);
                owner.peerAddresses.append(socket->peerAddress().toString());
                response = owner.routes.value(path, Response{.status = 404, .body = "not here"});
            }
            const QByteArray request = *head;
            head->clear();
            // The zeros exist only as a count, so an answer with the whole body cannot be given.
            if (response.zeroPrefix > 0 && TestHttpsServer::headerOf(request, "Range").isEmpty())
                response = Response{.status = 416, .body = "not served"};
            answer(socket, ranged(notModified(response, request), request));
        });
    }

    // The response to a request that may ask for a range of the body.
    static Response ranged(Response response, const QByteArray &request)
    {
        const QByteArray range = TestHttpsServer::headerOf(request, "Range");
        // Only the open form "bytes=N-" is honoured; "bytes=0-99" gets the whole response. A
        // forced Content-Range works without `ranges` being set.
        if (!range.startsWith("bytes=") || !range.endsWith('-')
            || (!response.ranges && response.forcedContentRange.isEmpty()))
            return response;
        const QByteArray ifRange = TestHttpsServer::headerOf(request, "If-Range");
        if (response.forcedContentRange.isEmpty() && !response.ignoreIfRange && !ifRange.isEmpty()
            && ifRange != responseHeader(response, "ETag") && ifRange != responseHeader(response, "Last-Modified"))
            return response; // the file has changed: all of it
        // Cuts off "bytes=" (6) and the closing "-": "bytes=100-" has 10 characters, so 3 are
        // taken from position 6, giving 100.
        const qsizetype from = range.mid(6, range.size() - 7).toLongLong();
        // Offsets count the zeros, but `body` holds only what follows them. With zeroPrefix 1000
        // and a body of 50 bytes, "bytes=1020-" is answered with "bytes 1020-1049/1050" and the 30
        // bytes from body offset 20.
        const qsizetype total = response.zeroPrefix + response.body.size();
        if (from < response.zeroPrefix)
            return Response{.status = 416, .body = "not served"};
        response.status = 206;
        response.headers.append({"Content-Range", response.forcedContentRange.isEmpty()
                                                      ? "bytes " + QByteArray::number(from) + '-'
                                                            + QByteArray::number(total - 1) + '/'
                                                            + QByteArray::number(total)
                                                      : response.forcedContentRange});
        response.body = response.body.mid(from - response.zeroPrefix);
        return response;
    }

    // A 304 to a conditional request, as RFC 9110 §13.1 has servers answer one (Apache among
    // them): If-None-Match naming this response's ETag, or else an If-Modified-Since date that
    // its Last-Modified is not later than.
    static Response notModified(Response response, const QByteArray &request)
    {
        const QByteArray etag = responseHeader(response, "ETag");
        const std::optional<QDateTime> lastModified = httpDate(responseHeader(response, "Last-Modified"));
        const QByteArray ifNoneMatch = TestHttpsServer::headerOf(request, "If-None-Match");
        const std::optional<QDateTime> ifModifiedSince =
            httpDate(TestHttpsServer::headerOf(request, "If-Modified-Since"));
        // An If-None-Match decides alone, even when the date would have matched. Tags are compared
        // byte for byte, so W/"a" does not match "a", and a list of tags matches nothing.
        const bool current = !ifNoneMatch.isEmpty()
                                 ? !etag.isEmpty() && ifNoneMatch == etag
                                 : lastModified && ifModifiedSince && *lastModified <= *ifModifiedSince;
        if (!response.conditional || !current)
            return response;
        response.status = 304;
        // Changes an ETag the response already has; none is added to a response without one.
        if (!response.notModifiedETag.isEmpty())
            for (auto &[name, value] : response.headers)
                if (name.compare("ETag", Qt::CaseInsensitive) == 0)
                    value = response.notModifiedETag;
        // Without this a Content-Length of 0 would be announced, which in a 304 speaks of the
        // file's length and not of this message.
        response.body.clear();
        response.announceLength = false;
        return response;
    }

    // Reads the one date form "Sun, 06 Nov 1994 08:49:37 GMT", with English names whatever the
    // machine's locale. A missing or malformed value gives nullopt, which never counts as a match.
    static std::optional<QDateTime> httpDate(const QByteArray &value)
    {
        QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(value), "ddd, dd MMM yyyy HH:mm:ss 'GMT'");
        if (!date.isValid())
            return std::nullopt;
        // "GMT" is matched as plain text, so the parsed time counts as local. This keeps the
        // clock's digits and declares them UTC, without converting.
        date.setTimeZone(QTimeZone::utc());
        return date;
    }

    static QByteArray responseHeader(const Response &response, const QByteArray &name)
    {
        for (const auto &[header, value] : response.headers)
            if (header.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }

    void answer(QSslSocket *socket, const Response &response)
    {
        QByteArray out = response.statusLine.isEmpty()
                             ? "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                             : response.statusLine;
        out += "\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (responseHeader(response, "Date").isEmpty())
            out += "Date: "
                   + QLocale::c().toString(QDateTime::currentDateTimeUtc(), "ddd, dd MMM yyyy HH:mm:ss").toLatin1()
                   + " GMT\r\n";
        // The length of the uncut body: with 1000 bytes and a cut after 400, the client is
        // promised 1000 and can tell that 600 are missing.
        if (response.announceLength)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (response.statusLine != "-") // an answer in HTTP/0.9 has no head
            socket->write(out);

        const QByteArray body = response.cut.after >= 0 ? response.body.left(response.cut.after) : response.body;
        {
            // Reset before any of the body is sent, so a test never reads the previous answer's
            // figures for this one.
            QMutexLocker lock(&owner.mutex);
            owner.bodySent = 0;
            owner.answerOver = false;
            ++owner.answers;
        }
        // Only the latest answer's end counts: an earlier connection may close late.
        const auto over = [this, answer = owner.answers] {
            QMutexLocker lock(&owner.mutex);
            if (owner.answers == answer)
                owner.answerOver = true;
        };
        connect(socket, &QAbstractSocket::disconnected, this, over);
        connect(socket, &QObject::destroyed, this, over);
        // On this way `cut.after` still shortens the body, but the kind of cut and `holdAt` have
        // no effect: it ends in an orderly close or in the reset for a stalled client.
        if (response.sendLimit.count() > 0) {
            sendAsRead(socket, body, response.sendLimit);
            return;
        }
        // Rounded up, so nothing is left over: 10 bytes in 3 chunks go as 4, 4 and 2. Small bodies
        // may take fewer pieces than asked, as 4 bytes in 3 chunks go as 2 and 2.
        const qsizetype piece = (body.size() + response.chunks - 1) / qMax(1, response.chunks);
        sendPieces(socket, response, body, 0, piece);
    }

    // Keeps at most 1 MiB queued beyond what the system buffers, and resets the connection once
    // nothing has gone out for `limit` although something waits.
    void sendAsRead(QSslSocket *socket, const QByteArray &body, std::chrono::milliseconds limit)
    {
        // The clock and the offset are shared with the callbacks, which run long after this
        // function has returned.
        auto sinceProgress = std::make_shared<QElapsedTimer>();
        sinceProgress->start();
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, [sinceProgress] { sinceProgress->restart(); });
        auto *timer = new QTimer(socket);
        auto from = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [=, this] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // Both buffers count, since written bytes wait first as plain text and then encrypted.
            // A client that stops reading thus stops the filling, and `bodySent` stays near what
            // it took.
            while (*from < body.size() && socket->bytesToWrite() + socket->encryptedBytesToWrite() < (1 << 20)) {
                const qsizetype piece = qMin<qsizetype>(64 * 1024, body.size() - *from);
                socket->write(body.constData() + *from, piece);
                *from += piece;
                const QMutexLocker lock(&owner.mutex);
                owner.bodySent = *from;
            }
            const qint64 waiting = socket->bytesToWrite() + socket->encryptedBytesToWrite();
            if (waiting == 0 && *from == body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            } else if (waiting > 0 && sinceProgress->elapsed() > limit.count()) {
                timer->stop();
                // Lingering for 0 seconds makes the close send a reset instead of an orderly end.
                // It has to be set before abort(), which gives up the descriptor.
                const linger abortive{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                socket->abort();
            }
        });
        timer->start(1);
    }

    // Sends one piece and calls itself through a timer for the next, `from` being the bytes
    // already handed over. The socket is the timer's context, so a call still waiting is dropped
    // when the socket is deleted. An empty body goes straight to the ending.
    void sendPieces(QSslSocket *socket, const Response &response, const QByteArray &body, qsizetype from,
                    qsizetype piece)
    {
        if (from < body.size()) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return; // the client went away: nothing more is sent
            // Looks at the gate again every 10 ms. A `holdAt` at or beyond the end of the (cut)
            // body never holds anything.
            if (response.holdAt >= 0 && from >= response.holdAt && !gateIsOpen()) {
                QTimer::singleShot(std::chrono::milliseconds(10), socket,
                                   [=, this] { sendPieces(socket, response, body, from, piece); });
                return;
            }
            qsizetype size = qMin(piece, body.size() - from);
            // With pieces of 1000 and `holdAt` 1500, 1000 and then 500 bytes go out before the
            // wait.
            if (response.holdAt > from)
                size = qMin(size, response.holdAt - from); // a piece ends at the gate
            socket->write(body.mid(from, size));
            {
                QMutexLocker lock(&owner.mutex);
                owner.bodySent += size;
            }
            if (from + size < body.size()) {
                QTimer::singleShot(response.pause, socket,
                                   [=, this] { sendPieces(socket, response, body, from + size, piece); });
                return;
            }
        }
        if (response.cut.after >= 0 && response.cut.kind == Cut::Kind::stall)
            return; // keep the connection open and silent
        if (response.cut.after >= 0 && response.cut.kind == Cut::Kind::noCloseNotify) {
            // Buffered bytes are pushed out first, as abort() discards them. Shutting the
            // descriptor down beneath the TLS layer then ends the connection before a close_notify
            // can be sent.
            socket->flush();
            ::shutdown(int(socket->socketDescriptor()), SHUT_RDWR);
            socket->abort();
            return;
        }
        if (response.cut.after >= 0 && response.cut.kind == Cut::Kind::reset) {
            socket->flush();
            const linger abortive{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            socket->abort();
            return;
        }
        // Closes once the queued bytes are written, with TLS's close_notify. Without a
        // Content-Length this close is what marks the body's end.
        socket->disconnectFromHost();
    }

    bool gateIsOpen() const
    {
        QMutexLocker lock(&owner.mutex);
        return owner.gateOpen;
    }

    TestHttpsServer &owner;
    const Certificate certificate;
    QSslServer *server = nullptr;
};

TestHttpsServer::TestHttpsServer(Certificate certificate)
{
    thread.setObjectName(QStringLiteral("test-server"));
    // The thread must be running before the blocking call below, which would otherwise wait
    // forever. As that call returns only after listen(), the port is known when the constructor
    // ends and is read without the lock.
    thread.start();
    core = new Core(*this, certificate);
    core->moveToThread(&thread);
    QMetaObject::invokeMethod(
        core, [this] { listeningPort = core->listen(); }, Qt::BlockingQueuedConnection);
}

TestHttpsServer::~TestHttpsServer()
{
    // The core goes on its own thread, where its sockets and timers live, and while the event loop
    // still runs to carry the call out. Only then may the thread be stopped and waited for.
    QMetaObject::invokeMethod(
        core, [this] { delete core; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void TestHttpsServer::route(const QByteArray &path, Response response)
{
    QMutexLocker lock(&mutex);
    routes.insert(path, std::move(response));
    // There is one gate for the whole server, so setting any route also closes it for bodies held
    // on other paths.
    gateOpen = false;
}

void TestHttpsServer::openGate()
{
    QMutexLocker lock(&mutex);
    gateOpen = true;
}

bool TestHttpsServer::lastAnswerOver() const
{
    QMutexLocker lock(&mutex);
    return answerOver;
}

QByteArray TestHttpsServer::headerOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QUrl TestHttpsServer::url(const QByteArray &path) const
{
    // The path is filled in last, so that an escape such as "%20" in it is not taken for a
    // placeholder.
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(listeningPort).arg(QString::fromLatin1(path)));
}

QList<QByteArray> TestHttpsServer::requests() const
{
    QMutexLocker lock(&mutex);
    return heads;
}

QStringList TestHttpsServer::peers() const
{
    QMutexLocker lock(&mutex);
    return peerAddresses;
}

qsizetype TestHttpsServer::lastBodySent() const
{
    QMutexLocker lock(&mutex);
    return bodySent;
}
