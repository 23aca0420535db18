#pragma once

#include "download/files/PackageFacts.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The values a run's files are spoken of in, by the attempt that judges a response and by the
// storage that holds the bytes: what a request asks for beside them, the room there is, what a
// refusal leaves of them, and whose hash an attempt's end waits for and how far it has come.

// What a request asked for, besides the whole package.
struct AskedFor {
    // The rest of the kept bytes (Range with If-Range).
    std::optional<Continuation> continuation;
    // Whether the stored package is still the server's: with If-None-Match for an ETag; a date
    // goes without a condition, and the response's head is compared instead.
    std::optional<PackageFacts> stored;
};

// The room for the body, as it was when the response's head came.
struct Room {
    QString packageFolder;      // named to the user
    std::optional<qint64> free; // on the partial's volume; none when the system cannot tell
};

// What becomes of the partial when a response is refused: nothing, or what a later request can
// still continue (a partial that the response never wrote to stays as it was).
enum class Kept { nothing, whatCanContinue };

// How the partial is opened for a response's body.
enum class Opens {
    nothing,   // no body of the response is written
    fromStart, // emptied for a body from its start
    afterKept, // after the kept bytes, which the body continues
};

// Whose bytes the run hashes beside the request, when the end of an attempt waits for them.
enum class Awaited {
    storedPackage, // the stored package, which the server showed current
    wholePartial,  // a partial that an earlier run left whole, which the server showed current
    body,          // the body as written: from its start, or the kept bytes and the rest
};

// The hash of the package's bytes as far as the end of an attempt needs it: of the body as
// written, or of the stored package or whole partial.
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
