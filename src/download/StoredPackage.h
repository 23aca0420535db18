#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// What the program knows of a package it stored: where it came from, the server's strong
// validator for it, its length and the SHA-256 of its bytes. Kept in an extended attribute of
// the package itself, so that the facts go wherever the package goes and never outlive it (a
// refused package is deleted with them; a new package is a new file without them). A volume
// without extended attributes keeps none, and every run there downloads in full.
struct StoredPackageFacts {
    QUrl location;
    QByteArray validator;
    qint64 length = 0;
    QByteArray sha256; // the raw digest

    bool operator==(const StoredPackageFacts &) const = default;
};

// Writes the facts onto the package; false when the volume keeps no extended attributes.
bool keepFacts(const QString &package, const StoredPackageFacts &facts);

// The facts on the package; none when there are none or they are unreadable.
std::optional<StoredPackageFacts> factsOf(const QString &package);

// A stored package opened to be read again, with the facts found on that very file. Its bytes
// are hashed through descriptor() (by a FileHasher, beside the request); confirmedBy() then
// tells whether they are still what the facts say.
class StoredPackage {
public:
    // The package under `path`, opened as a regular file of this user's (never through a link),
    // when it carries facts of its present length; none otherwise.
    static std::optional<StoredPackage> open(const QString &path);
    StoredPackage(StoredPackage &&other) noexcept;
    StoredPackage &operator=(StoredPackage &&other) noexcept;
    ~StoredPackage();

    const StoredPackageFacts &facts() const { return known; }
    int descriptor() const { return file; }

    // Whether the bytes read, whose SHA-256 is `digest`, are those the facts describe, the file
    // has not changed since it was opened, and it is still the file under the name (a package
    // replaced meanwhile is not taken for the stored one).
    bool confirmedBy(const QByteArray &digest) const;

private:
    StoredPackage(QString path, int file, StoredPackageFacts facts, qint64 modified);

    QString path;
    int file = -1;
    StoredPackageFacts known;
    qint64 modified = 0; // when it was opened, in seconds since the epoch
};
