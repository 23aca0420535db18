#pragma once

#include "download/FileHasher.h"
#include "download/PartialDownload.h"
#include "download/ResponseJudgement.h"
#include "download/StoredPackage.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// What a run keeps on disk and reads back: where the package goes, the claimed partial, the
// kept bytes it can continue or else the stored package that the server may show current, and
// the hash of those bytes, read beside the request from the moment it goes out (known by the
// time they are needed, and never while a response waits unread). On the session's thread only.
class PackageFiles {
public:
    // `hashChanged` is called on the hasher's thread whenever hashProgress() has changed.
    explicit PackageFiles(FileHasher::Changed hashChanged) : hashChanged(std::move(hashChanged)) {}

    // Settles where the package goes and claims the partial for `location`; the German reason
    // when the run cannot go on.
    std::optional<QString> claim(const QStringList &downloadFolders, const QUrl &location);

    const QString &target() const { return packagePath; }
    AskedFor asked() const;
    Room room() const;

    // A new body is coming: what was hashed of kept or stored bytes is of no use to it.
    void forgetKept();
    // Empties the partial for a body from its start (which replaces the kept bytes), keeping
    // `facts` beside it so that a break can be continued.
    bool startOver(const std::optional<PackageFacts> &facts);
    // Appends to the kept bytes, whose length it gives; none when the partial changed.
    std::optional<qint64> continueKept();
    bool write(const char *data, qint64 size);
    // The continued body now holds `length` bytes; with `whole`, it ends there.
    void keptGrew(qint64 length, bool whole);
    QString errorString() const { return partial->errorString(); }

    // How far the kept or stored bytes have been hashed; none when nothing is hashed.
    std::optional<FileHasher::Progress> hashProgress() const;
    // Once the hash ended: the digest, or none when the bytes could not all be read.
    std::optional<QByteArray> takeDigest();
    qint64 storedLength() const { return stored ? stored->facts().length : 0; }

    // The whole body takes the package's place, marked as downloaded from `origin`, with its
    // facts when there are any; the file system's own reason when it cannot.
    std::optional<QString> place(const QUrl &origin, const std::optional<PackageFacts> &facts);
    // Whether the stored package's bytes, hashed to `digest`, are still those its facts
    // describe: then it is the package, and the run's partial goes; otherwise it is forgotten.
    bool takeStored(const std::optional<QByteArray> &digest);
    // After a break: bytes that a strong validator vouches for stay for the next run, unless
    // `bodyWhole`; any other partial is removed.
    void keepOnlyWhatCanContinue(bool bodyWhole);
    // Removes the partial, giving its space back.
    void discard() { partial->discard(); }

private:
    const FileHasher::Changed hashChanged;
    QString packagePath;
    QString partialFolder; // where the body arrives, on the volume whose room counts
    std::optional<PartialDownload> partial;
    std::optional<Continuation> continuation; // what the kept bytes let a request continue
    std::optional<StoredPackage> stored;      // while its answer may show it current
    // Of the kept bytes (and then of the continued body) or of the stored package's bytes.
    std::unique_ptr<FileHasher> keptHash;
};
