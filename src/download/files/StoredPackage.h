#pragma once

#include "download/files/PackageFacts.h"

#include <QString>

#include <optional>

// A stored package opened to be read again, with the facts found on that very file. Its bytes
// are hashed through descriptor() (by a FileHasher, beside the request); confirmedBy() then
// tells whether they are still what the facts say.
class StoredPackage {
public:
    // The package under `path`, when it is one of the program's own files and carries facts of
    // its present length; none otherwise.
    static std::optional<StoredPackage> open(const QString &path);
    StoredPackage(StoredPackage &&other) noexcept;
    StoredPackage &operator=(StoredPackage &&other) noexcept;
    ~StoredPackage();

    const PackageFacts &facts() const { return known; }
    int descriptor() const { return file; }

    // Whether the bytes read, whose SHA-256 is `digest`, are those the facts describe, the file
    // has not changed since it was opened, and it is still the program's own file under the
    // name (a package replaced or given a second name meanwhile is not taken for the stored one).
    bool confirmedBy(const QByteArray &digest) const;

private:
    StoredPackage(QString path, int file, PackageFacts facts, qint64 modified);

    QString path;
    int file = -1;
    PackageFacts known;
    qint64 modified = 0; // when it was opened, in seconds since the epoch
};
