#pragma once

#include "download/attempt/AttemptEnd.h"
#include "download/attempt/ResponseJudgement.h"
#include "download/proxy/ProxyWays.h"
#include "download/proxylogin/ProxyLoginExchange.h"
#include "download/transport/CurlTransfer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <variant>

// What the session does with what has arrived of a response, as the attempt decides it.
namespace takeStep {
// Nothing for the session to do (while the first bytes are held until they decide what the
// response is, or at an end that leaves nothing to judge).
struct Nothing {
    bool operator==(const Nothing &) const = default;
};
// The response is judged. The kept bytes go first where the verdict makes them useless; then,
// as the verdict says, the partial is emptied for a body from its start (`facts` written beside
// it) or opened after the kept bytes; then `write` goes into it.
struct Judge {
    ResponseVerdict verdict;
    bool dropsKept = false;
    std::optional<PackageFacts> facts;
    QByteArrayView write;
    bool operator==(const Judge &) const = default;
};
// The bytes go into the partial after those written.
struct Write {
    QByteArrayView bytes;
    bool operator==(const Write &) const = default;
};
// Nothing more of the response is wanted: the transfer is broken off.
struct Stop {
    bool operator==(const Stop &) const = default;
};
} // namespace takeStep

using TakeStep = std::variant<takeStep::Nothing, takeStep::Judge, takeStep::Write, takeStep::Stop>;

// All of one request and its response, as a transition: what the session tells it (the head,
// each piece of the body, how the session's writes went, the transfer's end, the proxy's answer,
// the hash) goes in, and what the session does next comes out. It touches no transfer, no file
// and no delegate: the session does. Each request gets a new one, whole.
class DownloadAttempt {
public:
    // `requested` is the package's location, whose facts the body gets; `target` is where this
    // request goes (a redirection's target, maybe).
    DownloadAttempt(QUrl requested, QUrl target, AskedFor asked, ProxyWay route,
                    std::optional<ProxyLoginSources::Offer> carried, std::chrono::milliseconds transferTimeout);

    // What the transport is asked for.
    TransferRequest request(std::chrono::milliseconds proxyAnswerLimit, const QString &extraCaCertificates) const;

    // The response's head, once, with the room there is for its body.
    TakeStep head(const ResponseSeen &response, const QUrl &origin, const Room &room);
    // A piece of the body as it arrives; its bytes stay valid until the next call.
    TakeStep piece(QByteArrayView bytes);
    // How the session's last write went: `size` bytes written, or why it failed.
    void wrote(qint64 size);
    // After a continuation opened the partial: the kept bytes, where the body goes on.
    void continuesAfter(qint64 kept);
    // A step could not be carried out: the attempt fails with the file system's `reason`.
    void failed(const QString &reason);
    // The transfer ended (after head(), with the body ended, where it ended whole before any
    // body came). First bytes too few to be judged before are judged now; a break is told.
    TakeStep end(const TransferEnd &end);
    // The proxy did not open the tunnel (refusal()), and this is what its answer leads to.
    void proxyAnswered(ProxyTurn turn);
    // What its end is decided from, with the hash as far as the run's files know it, whether the
    // system names another way, and whether the run may follow one more redirection.
    EndSeen endSeen(const HashSeen &hash, bool candidateIsPartial, bool anotherWay, bool redirectAllowed) const;

    bool reading() const { return wanted; }
    bool judged() const { return verdict.has_value(); }
    // The proxy refused the tunnel, and what its answer says: for the session to find what follows.
    const std::optional<ProxyFinding> &refusal() const { return proxyRefusal; }
    // The body has ended in the partial: its hash may end after the bytes written.
    bool bodyWhole() const;
    qint64 written() const { return bytesWritten; }
    qint64 expected() const { return length; }
    const ProxyWay &route() const { return way; }
    const std::optional<ProxyLoginSources::Offer> &carried() const { return offered; }

private:
    TakeStep judge();
    TakeStep store(QByteArrayView bytes);

    const QUrl requested;
    const QUrl target;
    const AskedFor asked;
    const ProxyWay way;
    const std::optional<ProxyLoginSources::Offer> offered;
    const std::chrono::milliseconds transferTimeout;
    bool wanted = true;    // false once nothing more of the response is wanted
    ResponseSeen response; // once its head came
    Room room;             // as it was when the head came
    QUrl origin;           // where the response came from, after redirections
    std::optional<ResponseVerdict> verdict;
    qint64 bytesWritten = 0; // of the whole body in the partial
    qint64 length = -1;      // of the whole body; -1 when not announced
    bool endProven = false;  // the transport proved the body's end
    std::optional<AttemptFailure> failure;
    std::optional<ProxyFinding> proxyRefusal;
    std::optional<ProxyTurn> proxyTurn;
};

// Which verdicts make the kept bytes useless: a new body, or a request without a condition; a
// continuation, a current answer and a refusal leave them as they are.
bool dropsKeptBytes(ResponseVerdict::Kind kind);

// The facts kept beside a body from its start, so that a break can be continued: only where a
// strong validator and a length vouch for the bytes.
std::optional<PackageFacts> factsOfANewBody(const QUrl &requested, const ResponseVerdict &verdict);

// The request headers of the one GET: a continuation's range, or conditional on the stored
// package's ETag, or plain; never a compressed body.
QList<QByteArray> requestHeaders(const AskedFor &asked);

// What the final response's head says.
ResponseSeen headOf(const TransferHead &head);
