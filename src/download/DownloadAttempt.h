#pragma once

#include "download/AttemptEnd.h"
#include "download/DownloadProgressDelegate.h"
#include "download/PackageFiles.h"
#include "download/ProxyLoginExchange.h"
#include "download/ResponseJudgement.h"
#include "download/Sha256.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <array>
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

// What an attempt works with that belongs to the run: its files, where its progress goes, the
// location asked for and the limit without data.
struct AttemptRun {
    PackageFiles &files;
    DownloadProgressDelegate &delegate;
    const QUrl &requested;
    std::chrono::milliseconds transferTimeout;
};

// All of one request and its response. Each request gets a new one, whole; the old one's reply
// is let go of with it. It takes the response's bytes as the one judgement of the response says
// (written, kept, refused or broken off); what its end leads to is decided by the session. Made
// and used on the session's thread.
struct DownloadAttempt {
    DownloadAttempt(AttemptRun run, ProxyLoginSources &sources, AskedFor asked)
        : run(run), asked(std::move(asked)), proxyLogin(sources)
    {
    }

    // Takes what the reply holds of the response: its head once, then its bytes.
    void receive();
    // At the reply's own end: whatever arrived together with it is taken, an end that is no
    // complete response is a transport failure unless the proxy's login is what follows, and
    // the body's end is made known to its hash.
    void takeTheEnd();
    // What its end is decided from, with the hash as far as the run's files know it.
    EndSeen endSeen() const;

    const AttemptRun run;
    Reply reply; // none once nothing more of the response is read
    const AskedFor asked;
    ResponseSeen response; // once its head came
    Room room;             // as it was when the head came
    std::optional<ResponseVerdict> verdict;
    // Of a body from its start; made on the session's thread, since the first one loads the
    // library's configuration, which the window's first frame need not wait for.
    Sha256 hash;
    std::optional<QByteArray> bodyDigest; // once such a body has ended
    qint64 written = 0;                   // bytes of the whole body in the partial
    qint64 expected = -1;                 // length of the whole body; -1 when not announced
    std::optional<AttemptFailure> failure;
    // The name of the authority behind a certificate chain the system does not trust (a proxy
    // that inspects TLS with a company root, say).
    std::optional<QString> untrustedAuthority;
    ProxyLoginExchange proxyLogin;
    QUrl origin;                    // where the response came from, after redirections
    std::optional<Awaited> awaited; // the end waits for this hash
    bool ended = false;             // the reply's end has been taken up

private:
    // Carries out the verdict on what has been seen of the response so far.
    void judge();
    void store(const char *data, qint64 size);
    void fail(const QString &reason, Kept kept);

    std::array<char, 256 * 1024> chunk{};
};

// The one GET of `location`: a continuation's range, or conditional on the stored package's
// ETag, or plain.
QNetworkRequest requestFor(const QUrl &location, const AskedFor &asked, std::chrono::milliseconds transferTimeout,
                           const QSslConfiguration &tls);

// What the final response's head says.
ResponseSeen headOf(const QNetworkReply &reply);
