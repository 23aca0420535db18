#pragma once

#include "download/attempt/ResponseJudgement.h"
#include "download/files/StoredBytes.h"
#include "download/proxylogin/ProxyLoginExchange.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// Why an attempt failed, and what it leaves of the partial.
struct AttemptFailure {
    AttemptCause cause;
    Kept kept = Kept::nothing;
    bool unreachable = false; // the way itself (the proxy, or the server direct) could not be reached

    bool operator==(const AttemptFailure &) const = default;
};

// All that the end of an attempt is decided from, gathered when its transfer has ended and again
// whenever the awaited hash has come further.
struct EndSeen {
    std::optional<ProxyTurn> proxy;               // what the proxy's refusal of the tunnel leads to, if it refused
    std::optional<ProxyEndpoint> via;             // the proxy the request went through
    std::optional<AttemptFailure> failure;        // the first failure of the attempt
    std::optional<ResponseVerdict::Kind> verdict; // none: no response came
    bool candidateIsPartial = false; // what the server showed current is a whole partial, not the stored package
    qint64 written = 0;              // bytes of the body in the partial, kept ones included
    // The transport proved the body whole: its length, its last chunk, or TLS's close_notify.
    bool endProven = false;
    HashSeen hash;
    bool anotherWay = false; // the system names another way after the one this attempt took
    // Of a body: the location asked for, where it came from after redirections, and the strong
    // validator and whole length the verdict gives it (-1: none announced), which the package's
    // facts keep.
    QUrl requested;
    QUrl origin;
    std::optional<QByteArray> validator;
    qint64 length = -1;
    // Of a redirection: where it points, and whether the run may follow one more.
    QUrl redirectTo;
    bool redirectAllowed = true;
};

// The steps the end of an attempt leads to, each with what it is carried out with.
namespace endStep {
// The proxy's refusal leads on: a new request carries `offer`.
struct SendTheOffer {
    ProxyLoginSources::Offer offer;
    bool operator==(const SendTheOffer &) const = default;
};
// No source of a login is left: the run asks the user for a login to `proxy`, keeping what can
// continue.
struct AskTheUser {
    ProxyEndpoint proxy;
    bool operator==(const AskTheUser &) const = default;
};
// The run ends with the attempt's failure: its cause; the partial stays only as `kept` allows.
using Fail = AttemptFailure;
// Nothing to do until the hash of `awaited` has come further.
struct WaitForTheHash {
    Awaited awaited = Awaited::body;
    bool operator==(const WaitForTheHash &) const = default;
};
// The partial takes the package's place, marked as downloaded from `origin`, with `facts`
// (none without a strong validator, and the next run downloads in full).
struct Place {
    QUrl origin;
    std::optional<PackageFacts> facts;
    bool readBack = false; // a whole partial read again: the bar is full before it is placed
    bool operator==(const Place &) const = default;
};
// The stored package is the package; the run's empty partial goes.
struct TakeStored {
    bool operator==(const TakeStored &) const = default;
};
// The stored bytes are not vouched for: the whole package, without a condition.
struct AskPlainly {
    bool operator==(const AskPlainly &) const = default;
};
// The answer names another address: the same request goes there, the way the system names for it.
struct FollowTheRedirect {
    QUrl to;
    bool operator==(const FollowTheRedirect &) const = default;
};
// The way could not be reached: the same request goes the next way.
struct TryTheNextWay {
    bool operator==(const TryTheNextWay &) const = default;
};
// The body's end cannot be proven over HTTP/2: the same request goes again, over HTTP/1.1.
struct AskOverHttp1 {
    bool operator==(const AskOverHttp1 &) const = default;
};
} // namespace endStep

using EndVerdict = std::variant<endStep::SendTheOffer, endStep::AskTheUser, endStep::Fail, endStep::WaitForTheHash,
                                endStep::Place, endStep::TakeStored, endStep::AskPlainly, endStep::TryTheNextWay,
                                endStep::FollowTheRedirect, endStep::AskOverHttp1>;

// The one decision at the end of an attempt. The proxy's next step comes before anything else,
// then a failure (a way that could not be reached gives way to the next, what was kept stays); a
// package is placed only when it arrived whole (its announced length reached, or an end the
// transport proved) and the digest of exactly its bytes is known, with facts only where a strong
// validator vouches for them; a partial that could not be read back whole is named as changed. A
// redirection is followed only to HTTPS, and only so often.
EndVerdict decideTheEnd(const EndSeen &seen);
