#pragma once

#include "download/attempt/AttemptCause.h"
#include "download/files/StoredBytes.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What is known of the final response: its status, the headers that matter, and the first
// bytes of its body as far as they have been read.
struct ResponseSeen {
    int status = 0;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray date;
    QByteArray contentRange;
    QByteArray contentEncoding;
    QByteArray contentType;
    QUrl redirectTo;              // where its Location points, resolved against where it came from
    qint64 contentLength = -1;    // -1 when not announced
    bool lengthConflicts = false; // lengths that differ, or a length that is no number
    QByteArray firstBytes;
    bool bodyEnded = false; // no more bytes come
    bool http2 = false;     // it came over HTTP/2
};

// What is done with a response.
struct ResponseVerdict {
    enum class Kind {
        readOn,          // a new body that may be a package: its first bytes decide
        fromStart,       // a package from its start, written into the emptied partial
        continued,       // exactly the rest of the kept bytes, appended to them
        storedIsCurrent, // the stored package is still the server's: nothing more is read
        askPlainly,      // the condition's answer does not vouch for the stored package: the whole
                         // package is asked for once more, without a condition
        refused,         // nothing of it is written, and it is broken off at once
        redirected,      // it names another address (`redirectTo`): nothing of it is read
        // A body over HTTP/2 without a length, whose end the transport cannot prove: nothing of it
        // is read, and the same request goes again over HTTP/1.1, which proves it.
        askOverHttp1,
    };
    Kind kind = Kind::refused;
    // Of the body written: its strong validator, if any, and its whole length (-1: not announced).
    std::optional<QByteArray> validator;
    qint64 length = -1;
    // Of a refusal: why, and what stays of the partial.
    AttemptCause cause;
    Kept kept = Kept::nothing;
    // Of a body written: it came encoded (gzip, deflate) and is written as the transport decodes
    // it, so its length is unknown until it ends, and only the free space bounds it.
    bool decoded = false;

    bool operator==(const ResponseVerdict &) const = default;
};

// The one judgement of a response, from what was asked and what has been seen of it. A
// redirection (301, 302, 303, 307, 308 with a Location) is followed by the run, to the
// address's own ways. Only a
// 200 that begins as a package, or a 206 of the very file whose bytes are kept that continues
// them exactly, is written; a 304 to the stored ETag that names no other (If-None-Match compares
// weakly, so a 304 naming a weak or another ETag vouches for nothing: the package is asked for
// without a condition), or a 200 whose head shows the stored package's strong validator and
// length, leaves the stored package in place. Any other
// response is refused (a 404 page, or a range of another file from a server that ignores
// If-Range, must never reach the package); kept bytes stay only behind an error status (400 and
// more, but 416), which says nothing of the file they came from. A body that does not fit the room left is refused
// before it is read on.
ResponseVerdict judgeResponse(const ResponseSeen &response, const AskedFor &asked, const Room &room);
