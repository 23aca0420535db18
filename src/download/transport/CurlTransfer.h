#pragma once

#include "download/proxy/ProxyLogin.h"
#include "download/transport/ServerChain.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

// The proxy a request goes through, and what it offers the proxy when asked.
struct TransferProxy {
    QByteArray url; // "scheme://host:port" ("http://[2001:db8::8]:3128"), without a login
    // How a login is offered when the proxy asks: none, `login` (a login the user knows: typed,
    // the setting's, the keychain's) in a password scheme, as UTF-8 but for NTLM, or Negotiate
    // with the user's own Kerberos ticket. A SOCKS proxy is given `login` as it is.
    std::optional<ProxyScheme> offered;
    ProxyLogin login;
};

// One GET as the download asks it.
struct TransferRequest {
    QUrl location;
    QList<QByteArray> headers;                // "Name: value"
    std::chrono::milliseconds silenceLimit{}; // gives up after this long without data
    // Through a proxy: gives up when the tunnel and TLS are not set up within this long (never
    // longer than the silence limit), so that a proxy that never answers is passed over soon;
    // through an HTTP proxy also when its answer to CONNECT has not ended by then.
    std::chrono::milliseconds proxyAnswerLimit{};
    QString extraCaCertificates;        // a PEM file trusted besides the system's roots
    std::optional<TransferProxy> proxy; // none: direct
    // HTTP/1.1 only, never HTTP/2: for a body whose end only HTTP/1.1 can prove.
    bool http1Only = false;
};

// The final response's head: its status and headers (names in lower case).
struct TransferHead {
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // a repeated field's values joined with ", "
    QUrl location;                         // after redirections
    bool http2 = false;                    // it came over HTTP/2
    // Each Location field as it came: a URL may hold a comma, so joined they would read as one.
    QList<QByteArray> locations;

    bool operator==(const TransferHead &) const = default;
};

// How a transfer ended, as the transport saw it.
struct TransferEnd {
    int code = 0;             // libcurl's result; 0 when the response was complete
    long connectCode = 0;     // the proxy's status for the tunnel, when it gave one
    long osError = 0;         // the system's error number behind a failed connection
    long verifyResult = 0;    // the TLS library's verdict on the server's chain, when it failed
    long proxyError = 0;      // what a SOCKS proxy made of the request, when it failed
    bool stoppedByUs = false; // the body was broken off because the program refused it
    // A complete response's body is proven whole: its announced length, its last chunk, or TLS's
    // close_notify after a body that ends with the connection. An HTTP/2 body without a length
    // is not: libcurl takes a stream reset without an error for its end, and tells END_STREAM
    // from it nowhere.
    bool bodyEndProven = false;
    // What a transfer that ran out of time waited for.
    enum class Waited { nameLookup, connection, proxyAnswer, tlsHandshake, firstByte, body };
    Waited waited = Waited::body;
    QString host; // where the request was when it ended: a redirection's target, maybe
    // The proxy's answer to CONNECT had not ended within the proxy's limit: broken off there.
    bool proxyAnswerLate = false;
    // Through a proxy: it had done its part (opened the tunnel, or a SOCKS proxy connected
    // onwards), so what failed after that is the server's, not the proxy's.
    bool tunnelOpen = false;
    ProxySchemes proxyOffered; // the ways of logging in the proxy offered, as libcurl read them
    QByteArray proxyHead;      // the proxy's answer to the latest CONNECT, when it refused the tunnel
    // What is wrong with the server's certificates, as far as known: the TLS library stops at
    // the first fault of a chain, so the server's own certificate is judged besides. On a Mac,
    // where OpenSSL holds none of the system's roots, the system's own trust judges a refused
    // chain, and what it found stands alone (`judgedBySystem`).
    ChainFaults certificate;
    bool judgedBySystem = false;
    // Of an https:// proxy's own certificate, judged for the proxy's name: the TLS library's
    // verdict on its chain when it failed, and what is wrong with it as far as known.
    long proxyVerifyResult = 0;
    ChainFaults proxyCertificate;
    // What the server's side sent before TLS was set up: nothing, a TLS record, or bytes that
    // are no TLS (as from a proxy that answers in the tunnel itself); unknown until TLS began.
    enum class ServerBytes { unknown, none, tls, notTls };
    ServerBytes serverBytes = ServerBytes::unknown;
    // The final response's head, where no piece of a body came with it.
    std::optional<TransferHead> head;

    bool operator==(const TransferEnd &) const = default;
};

// The TLS stack the download's requests speak, as libcurl names it ("OpenSSL/3.0.x"), once
// libcurl is set up for them.
QString transferTlsStack();

// One request carried by libcurl on the calling thread's event loop (its multi interface,
// driven by socket notifiers and a timer), so that the thread stays free for everything else
// it does between the transfer's events. The body reaches `body` piece by piece as it arrives,
// a piece being what one burst of the socket brought (at most 1 MiB), the first with the final
// response's head; returning false breaks the transfer off. `ended` is called once, posted to
// the thread's event loop, never from inside libcurl: it may destroy the transfer. A response
// that ended before any piece of a body came hands its head over with the end.
class CurlTransfer : public QObject {
public:
    // `head` is given with the first piece only, null after it.
    using Body = std::function<bool(const TransferHead *head, QByteArrayView bytes)>;
    using Ended = std::function<void(const TransferEnd &end)>;

    CurlTransfer(const TransferRequest &request, Body body, Ended ended, QObject *parent);
    ~CurlTransfer() override; // breaks a transfer under way off

    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    struct Handles;

private:
    friend struct Handles;
    void watch(long socket, int what);
    void wake(long socket, int action);
    void check();
    // Takes the transfer's end as it is and reports it.
    void finish(int code);
    TransferEnd::Waited waitedFor() const;
    // Through a proxy: whether it has done its part (opened the tunnel, or connected onwards).
    bool tunnelOpen() const;
    void giveUpOnTheProxy();
    void handOver();
    // Whether the body of the response that ended without a failure is proven whole.
    bool endProven() const;
    // Whether the HTTP proxy's answer to CONNECT is still not over at its deadline.
    bool proxyOverdue();
    void header(const QByteArray &line);
    // The final response's head, once: when its body begins, or when the transfer ends without one.
    void takeTheHead();
    size_t write(const char *data, size_t size);

    std::unique_ptr<Handles> handles;
    const TransferRequest asked;
    const Body body;
    const Ended ended;
    QHash<long, std::pair<QSocketNotifier *, QSocketNotifier *>> notifiers;
    QTimer *timer = nullptr;
    QTimer *proxyTimer = nullptr; // at the proxy's deadline, whether or not anything arrives
    TransferHead collecting;      // the head that arrives now
    TransferHead final;
    bool headHanded = false; // with a piece of the body
    // The lines of the latest head since the latest CONNECT: the proxy's answer when a tunnel
    // fails, empty when it gave none.
    QByteArray proxyHead;
    QByteArray burst; // the body's bytes that arrived since `body` was last called
    bool stopped = false;
    bool done = false;
    // Until the tunnel is open: when an HTTP proxy's answer must have ended.
    std::optional<std::chrono::steady_clock::time_point> proxyDeadline;
    bool proxyLate = false;
};
