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

// What the session does with what has arrived of a response, as the attempt decides it; each
// step carries the numbers the session needs to carry it out.
namespace takeStep {
// Nothing for the session to do (while the first bytes are held until they decide what the
// response is, or at an end that leaves nothing to judge).
struct Nothing {
    bool operator==(const Nothing &) const = default;
};
// The bytes go into the partial after those written; the body there is then `length` bytes
// long, of `expected` (-1: unknown).
struct Write {
    QByteArrayView bytes;
    qint64 length = 0;
    qint64 expected = -1;
    bool operator==(const Write &) const = default;
};
// The response is judged. The kept bytes go first where the verdict makes them useless; then
// the partial opens as `opens` says (a body from its start with `facts` beside it), and `write`
// goes into it (a continuation's of no bytes, at the end of the kept ones). `more`: the body is
// read on.
struct Judge {
    bool dropsKept = false;
    Opens opens = Opens::nothing;
    std::optional<PackageFacts> facts;
    std::optional<Write> write;
    bool more = false;
    bool operator==(const Judge &) const = default;
};
// No more of the body comes: it ends in the partial at `length` bytes (whether that is whole,
// the end decides), and its hash may end there.
struct Ended {
    qint64 length = 0;
    bool operator==(const Ended &) const = default;
};
// Nothing more of the response is wanted: the transfer is broken off.
struct Stop {
    bool operator==(const Stop &) const = default;
};
} // namespace takeStep

using TakeStep = std::variant<takeStep::Nothing, takeStep::Judge, takeStep::Write, takeStep::Ended, takeStep::Stop>;

// All of one request and its response, as a transition: each event the session tells it (the
// head, each piece of the body, a step the session could not carry out, the transfer's end, the
// hash as far as it has come) returns the step the session takes next. It touches no transfer,
// no file and no delegate: the session does. It keeps the run's proxy logins up to date: what
// the proxy took, what it refused, and which login its refusal leads to. Each request gets a
// new one, whole.
class DownloadAttempt {
public:
    // `requested` is the package's location, whose facts the body gets; `target` is where this
    // request goes (a redirection's target, maybe). Through a proxy, the request offers
    // `carried`, or else what the proxy took earlier in the run: a redirection's tunnel is a new
    // one, which the proxy asks for again.
    DownloadAttempt(QUrl requested, QUrl target, AskedFor asked, ProxyWay route,
                    std::optional<ProxyLoginSources::Offer> carried, ProxyLoginSources &sources,
                    std::chrono::milliseconds transferTimeout);

    // What the transport is asked for.
    TransferRequest request(std::chrono::milliseconds proxyAnswerLimit, const QString &extraCaCertificates) const;

    // The final response's head, once, with the room there is for its body.
    TakeStep head(const TransferHead &head, const Room &room);
    // A piece of the body as it arrives; its bytes stay valid until the next call.
    TakeStep piece(QByteArrayView bytes);
    // A step could not be carried out: the attempt fails, in the file system's words (`told`).
    TakeStep failed(const QString &told);
    // The transfer ended; `room` is for a response whose head comes with its end. A response
    // without a body, or first bytes too few to be judged before, are judged now; a break is
    // told, and a proxy's refusal answered.
    TakeStep end(const TransferEnd &end, const Room &room);
    // The end decided, with the hash as far as the run's files know it, whether what the server
    // showed current is a whole partial, whether the system names another way, and whether the
    // run may follow one more redirection.
    EndVerdict decide(const HashSeen &hash, bool candidateIsPartial, bool anotherWay, bool redirectAllowed);

private:
    TakeStep takeTheHead(const TransferHead &head, const Room &room, bool bodyEnded);
    TakeStep judge();
    TakeStep store(QByteArrayView bytes);
    void fail(AttemptCause cause, Kept kept, bool unreachable = false);

    const QUrl target;
    const AskedFor asked;
    const ProxyWay way;
    const std::optional<ProxyLoginSources::Offer> offered;
    ProxyLoginSources &sources;
    const std::chrono::milliseconds transferTimeout;
    bool wanted = true;    // false once nothing more of the response is wanted
    ResponseSeen response; // once its head came
    Room room;             // as it was when the head came
    std::optional<ResponseVerdict> verdict;
    qint64 length = -1; // of a body written, when announced
    // What its end is decided from, as far as it has come.
    EndSeen seen;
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
