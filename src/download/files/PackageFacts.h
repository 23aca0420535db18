#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What the program keeps about a package's bytes, beside a partial body (to continue it after
// a break) and on a stored package (to ask the server whether it is still current): where the
// bytes came from, the server's strong validator for them, the length of the whole body and,
// once the body is whole, the SHA-256 of its bytes. One record with one encoding for both.
struct PackageFacts {
    QUrl location;
    QByteArray validator; // a strong, quoted ETag or a Last-Modified date
    qint64 length = 0;    // of the whole body
    QByteArray sha256;    // the raw digest; empty for a body not yet whole

    bool operator==(const PackageFacts &) const = default;
};

// Where kept bytes continue: after `offset` bytes, if the server still has the same file (its
// validator goes back in If-Range). Kept bytes as long as the whole body need nothing more.
struct Continuation {
    qint64 offset = 0;
    PackageFacts facts;
};

// The one encoding of the facts, a small JSON object whose numbers are strings (exact at any
// size).
QByteArray encodedFacts(const PackageFacts &facts);
// The facts in `bytes`; none unless they are whole and fit to be believed: a valid location, a
// strong validator that can go back in a request header, a length, no digest or a whole one.
std::optional<PackageFacts> decodedFacts(const QByteArray &bytes);

// The validator that a response offers for its body: a strong, quoted ETag, or else a
// Last-Modified at least one second older than the response's Date (RFC 9110 §8.8.2.2); none
// for a weak or malformed ETag (without a look at Last-Modified), no validator, a Last-Modified
// that may be weak, or one unfit for a header.
std::optional<QByteArray> strongValidator(const QByteArray &etag, const QByteArray &lastModified,
                                          const QByteArray &date);
// Whether it is a Last-Modified date rather than an ETag.
bool isLastModified(const QByteArray &validator);

// The facts of a stored package live in an extended attribute of the package itself, so that
// they go wherever the package goes and never outlive it (a refused package is deleted with
// them; a new package is a new file without them). A volume without extended attributes keeps
// none, and every run there downloads in full. Only facts with the package's digest are read.
std::optional<PackageFacts> factsOn(int descriptor);

// The same by name, for a package that is one of the program's own files (see OwnFile.h).
bool keepFacts(const QString &package, const PackageFacts &facts);
std::optional<PackageFacts> factsOf(const QString &package);
