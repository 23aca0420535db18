#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSslConfiguration>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <chrono>

// A real HTTPS server on 127.0.0.1 (port chosen by the system), serving on a thread of its
// own. Each path answers with a scripted response, including broken ones.
// Picks the TLS stack the test servers speak, once the application object exists: on macOS the
// system's own (Qt's Secure Transport back end), whatever OpenSSL the machine has first on its
// path, chosen without Qt's OpenSSL back end warning that it found none; a stack that cannot be
// chosen ends the test program, saying which ones there are. Elsewhere Qt's default (OpenSSL).
void prepareTestTls();

class TestHttpsServer {
public:
    enum class Certificate { trusted, otherHost, untrusted, untrustedOtherHost };

    // Where and how a body breaks off.
    struct Cut {
        enum class Kind {
            close,         // an orderly close of the connection
            reset,         // a TCP reset
            noCloseNotify, // the connection closed without TLS's close_notify
            stall,         // nothing more, the connection kept open
        };
        qsizetype after = -1; // body bytes sent first; none when negative
        Kind kind = Kind::close;
    };

    struct Response {
        int status = 200;
        // In place of "HTTP/1.1 <status> <reason>"; "-": no head at all, the body alone (HTTP/0.9).
        QByteArray statusLine;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // a Date of now is added unless one is given
        bool announceLength = true;                   // Content-Length, else the body ends with the connection
        Cut cut;                                      // the body breaks off
        int chunks = 1;                               // send the body in this many pieces ...
        std::chrono::milliseconds pause{0};           // ... with this pause between them
        // Answer "Range: bytes=N-" with 206 and the rest of the body, unless an If-Range names
        // another validator than this response's ETag or Last-Modified (then 200, whole).
        bool ranges = false;
        // With ranges: answer every Range with 206, whatever If-Range names (some caches do).
        bool ignoreIfRange = false;
        // Answer any Range with 206, this Content-Range and the body from the asked offset.
        QByteArray forcedContentRange;
        // Answer an If-None-Match naming this response's ETag, or an If-Modified-Since not
        // earlier than its Last-Modified, with 304 and no body, as servers do.
        bool conditional = false;
        // With conditional: the ETag that such a 304 names instead of the response's own (a weak
        // one, which If-None-Match's weak comparison allows, or another).
        QByteArray notModifiedETag;
        // Breaks the connection off (a reset) when the client has taken none of the body for
        // this long, as nginx does after its send_timeout; the body is then sent as fast as the
        // client reads it, and `chunks` and `pause` play no part.
        std::chrono::milliseconds sendLimit{0};
        // Holds the body after this many bytes until the test calls openGate(); none when negative.
        qsizetype holdAt = -1;
        // The whole body is this many zero bytes followed by `body`, as a file with a hole would
        // be: only a Range that starts at or after them is served (206), anything else gets 416.
        qint64 zeroPrefix = 0;
    };

    explicit TestHttpsServer(Certificate certificate = Certificate::trusted);
    ~TestHttpsServer();

    void route(const QByteArray &path, Response response);
    QUrl url(const QByteArray &path) const;
    quint16 port() const { return listeningPort; }

    // The request heads received so far, oldest first.
    QList<QByteArray> requests() const;
    // The address each of them came from ("127.0.0.1"), in the same order.
    QStringList peers() const;
    // How many bytes of the latest answer's body were handed to its connection before the
    // body ended or the client went away.
    qsizetype lastBodySent() const;
    // Whether the connection of the latest answer has ended: the body sent and closed, or the
    // client gone (which the server notices only as it goes on sending).
    bool lastAnswerOver() const;
    // Lets every body held at its `holdAt` go on; route() closes the gate again.
    void openGate();

    // The value of a header in a request head; empty when it is not there.
    static QByteArray headerOf(const QByteArray &head, const QByteArray &name);

    static QString fixture(const QString &name);
    // One of the certificates made for this build (ca.pem, server.pem, ...).
    static QString certificate(const QString &name);
    // The certificate file a server of this kind shows.
    static QString certificateFile(Certificate certificate);

private:
    class Core;
    friend class Core;

    QThread thread;
    Core *core = nullptr;
    quint16 listeningPort = 0;
    mutable QMutex mutex;
    QHash<QByteArray, Response> routes;
    QList<QByteArray> heads;
    QStringList peerAddresses;
    qsizetype bodySent = 0;
    bool answerOver = false;
    int answers = 0;
    bool gateOpen = false;
};
