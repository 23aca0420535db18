#pragma once

#include "download/files/FileHasher.h"
#include "download/files/PartialDownload.h"
#include "download/files/StoredBytes.h"
#include "download/files/StoredPackage.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <variant>

// Which bytes a run reads back and hashes: the body as it is written, or earlier bytes read
// beside the request from the moment it goes out (known by the time they are needed, and never
// while a response waits unread). Exactly one at a time; each holds what its bytes need and
// nothing else.
struct NothingHashed {};
// A body from its start, hashed from the partial as it is written.
struct NewBody {
    std::unique_ptr<FileHasher> hash;
};
// Bytes of an earlier attempt that a request continues; the body's further bytes are hashed
// after them as they are written.
struct KeptBytes {
    Continuation continuation;
    std::unique_ptr<FileHasher> hash;
};
// A partial that an earlier run left whole (it ended while the kept bytes were read back): the
// package once the server shows it current.
struct WholePartial {
    PackageFacts facts;
    std::unique_ptr<FileHasher> hash;
};
// The stored package, while the server's answer may show it current.
struct StoredCandidate {
    StoredPackage package;
    std::unique_ptr<FileHasher> hash;
};
using HashedBytes = std::variant<NothingHashed, NewBody, KeptBytes, WholePartial, StoredCandidate>;

// What a run keeps on disk and reads back: where the package goes, the claimed partial, and
// the bytes being hashed. On the session's thread only.
class RunStorage {
public:
    // `hashChanged` is called on the hasher's thread whenever hashSeen() may have changed.
    explicit RunStorage(FileHasher::Changed hashChanged) : hashChanged(std::move(hashChanged)) {}

    // Settles where the package goes and claims the partial for `location`; the German reason
    // when the run cannot go on.
    std::optional<QString> claim(const QStringList &downloadFolders, const QUrl &location);

    const QString &target() const { return packagePath; }
    AskedFor asked() const;
    Room room() const;

    // The kept bytes, the whole partial or the stored package are of no more use (see
    // dropsKeptBytes).
    void dropKept();

    // Opens the partial for a response's body: emptied for a body from its start, keeping
    // `facts` beside it so that a break can be continued, its hash following the writes on the
    // hasher's thread; or after the kept bytes. False when it cannot (the partial changed).
    bool open(Opens how, const std::optional<PackageFacts> &facts);
    // Writes body bytes, after which the body in the partial is `length` bytes long, as far as
    // its hash reads (a continuation's after the kept ones).
    bool write(QByteArrayView bytes, qint64 length);
    // No more bytes come: the body is whole at `length`.
    void bodyEnded(qint64 length);
    QString errorString() const { return partial->errorString(); }

    // How far the hash of the body, or of the kept, whole or stored bytes has come (not ended
    // when there is nothing to hash).
    HashSeen hashSeen() const;
    bool candidateIsPartial() const { return std::holds_alternative<WholePartial>(hashed); }
    // Of the stored package or whole partial, for a bar that shows it read again: its length,
    // and how much of it has been read.
    qint64 candidateLength() const;
    qint64 hashedSoFar() const;

    // The whole body takes the package's place, marked as downloaded from `origin`, with its
    // facts when there are any; the file system's own reason when it cannot.
    std::optional<QString> place(const QUrl &origin, const std::optional<PackageFacts> &facts);
    // The stored package is the package: the run's empty partial goes.
    void takeStored();
    // After a failure: bytes that a strong validator vouches for stay for the next run when
    // `kept` allows it; any other partial is removed, giving its space back.
    void afterFailure(Kept kept);

private:
    void bodyGrew(qint64 length, bool whole);

    const FileHasher::Changed hashChanged;
    QString packagePath;
    QString partialFolder; // where the body arrives, on the volume whose room counts
    std::optional<PartialDownload> partial;
    HashedBytes hashed;
};
