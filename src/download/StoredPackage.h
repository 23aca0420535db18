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

// Reads the stored package again: true only when the file under the name, opened as a regular
// file of this user's, still carries exactly `facts`, has their length and SHA-256, and is still
// the file under the name once read (a package replaced meanwhile is not taken for the stored
// one). Reads in pieces; memory stays bounded for any size.
bool storedPackageMatches(const QString &package, const StoredPackageFacts &facts);
