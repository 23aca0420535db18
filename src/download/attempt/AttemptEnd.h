#pragma once

#include "download/attempt/ResponseJudgement.h"
#include "download/proxy/ProxyLogin.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Why an attempt failed, and what it leaves of the partial.
struct AttemptFailure {
    QString reason;
    Kept kept = Kept::nothing;
    bool unreachable = false; // the way itself (the proxy, or the server direct) could not be reached

    bool operator==(const AttemptFailure &) const = default;
};

// Whose bytes the run hashes beside the request, when the end of an attempt waits for them.
enum class Awaited {
    storedPackage, // the stored package, which the server showed current
    wholePartial,  // a partial that an earlier run left whole, which the server showed current
    body,          // the body as written: from its start, or the kept bytes and the rest
};

// The hash of the package's bytes as far as the end of an attempt needs it: of the body from its
// start, of the kept bytes and the rest, or of the stored package or whole partial.
struct HashSeen {
    bool ended = false;
    // Once ended: the digest of exactly the bytes the facts announce; none when they could not
    // all be read (the file shrank, or the disk failed).
    std::optional<QByteArray> digest;
    // Once ended, for the stored package: its bytes are still those its facts describe, and it
    // is still the program's own file under the name.
    bool storedConfirmed = false;

    bool operator==(const HashSeen &) const = default;
};

// All that the end of an attempt is decided from, gathered when its transfer has ended and again
// whenever the awaited hash has come further.
struct EndSeen {
    std::optional<ProxyStep> proxy;               // where the proxy's login exchange leads, if anywhere
    std::optional<AttemptFailure> failure;        // the first failure of the attempt
    std::optional<ResponseVerdict::Kind> verdict; // none: no response came
    bool candidateIsPartial = false; // what the server showed current is a whole partial, not the stored package
    qint64 written = 0;              // bytes of the body in the partial, kept ones included
    qint64 expected = -1;            // the body's announced whole length; -1: none
    // The transport proved the body whole: its length, its last chunk, or TLS's close_notify.
    bool endProven = false;
    HashSeen hash;
    bool anotherWay = false; // the system names another way after the one this attempt took
};

// What the end of an attempt leads to.
struct EndVerdict {
    enum class Kind {
        followTheProxy, // the proxy's login exchange goes on (`proxy`)
        fail,           // the run ends with `reason`; the partial stays only as `kept` allows
        waitForTheHash, // nothing to do until the hash of `awaited` has come further
        place,          // the partial takes the package's place, with `digest` in its facts
        takeStored,     // the stored package is the package; the run's empty partial goes
        askPlainly,     // the stored bytes are not vouched for: the whole package, without a condition
        tryTheNextWay,  // the way could not be reached: the same request goes the next way
    };
    Kind kind = Kind::fail;
    ProxyStep proxy = ProxyStep::askTheUser;
    QString reason;
    Kept kept = Kept::nothing;
    bool unreachable = false; // for fail: the way could not be reached
    Awaited awaited = Awaited::storedPackage;
    QByteArray digest;

    bool operator==(const EndVerdict &) const = default;
};

// The one decision at the end of an attempt. The proxy's next step comes before anything else,
// then a failure (a way that could not be reached gives way to the next, what was kept stays); a package is placed only
// when it arrived whole (its announced length reached, or an end the transport proved) and the digest of exactly its
// bytes is known, and a partial that could not be read back whole is named as changed.
EndVerdict decideTheEnd(const EndSeen &seen);
