#pragma once

#include "download/ProxyLoginExchange.h"
#include "download/ResponseJudgement.h"
#include "download/Sha256.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

// Nothing more of a response is fetched once its reply is let go of: releasing it breaks its
// connection off (abort() would add an error of its own to Qt's for the status), and it reports
// nothing more to the session.
struct LetGo {
    QObject *session = nullptr;
    void operator()(QNetworkReply *reply) const;
};
using Reply = std::unique_ptr<QNetworkReply, LetGo>;

// Why an attempt failed, and what it leaves of the partial.
struct AttemptFailure {
    QString reason;
    Kept kept = Kept::nothing;
};

// What the hash of kept or stored bytes is awaited for, once the response has said its part.
enum class Waiting { nothing, storedPackage, continuedBody };

// All of one request and its response. Each request gets a new one, whole; the old one's reply
// is let go of with it. Made and used on the session's thread.
struct DownloadAttempt {
    DownloadAttempt(ProxyLoginSources &sources, AskedFor asked) : asked(std::move(asked)), proxyLogin(sources) {}

    Reply reply; // none once nothing more of the response is read
    const AskedFor asked;
    ResponseSeen response; // once its head came
    Room room;             // as it was when the head came
    std::optional<ResponseVerdict> verdict;
    // Of a body from its start; made on the session's thread, since the first one loads the
    // library's configuration, which the window's first frame need not wait for.
    Sha256 hash;
    qint64 written = 0;   // bytes of the whole body in the partial
    qint64 expected = -1; // length of the whole body; -1 when not announced
    std::optional<AttemptFailure> failure;
    // The name of the authority behind a certificate chain the system does not trust (a proxy
    // that inspects TLS with a company root, say).
    std::optional<QString> untrustedAuthority;
    ProxyLoginExchange proxyLogin;
    QUrl origin; // where the body came from, after redirections
    Waiting waiting = Waiting::nothing;
    bool ended = false; // the reply's end has been taken up

    // Whether the body is being written into the partial.
    bool writesTheBody() const;
};

// The one GET of `location`: a continuation's range, or conditional on the stored package's
// ETag, or plain.
QNetworkRequest requestFor(const QUrl &location, const AskedFor &asked, std::chrono::milliseconds transferTimeout,
                           const QSslConfiguration &tls);

// What the final response's head says.
ResponseSeen headOf(const QNetworkReply &reply);
