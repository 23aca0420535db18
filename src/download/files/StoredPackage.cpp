/*
 * Opens a package once and keeps that descriptor, so that the facts, the hashed bytes and the
 * final check all concern the same file even if its name is given to another meanwhile. The object
 * owns the descriptor and closes it when destroyed.
 */
#include "download/files/StoredPackage.h"

#include "download/files/OwnFile.h"

#include <QFile>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

std::optional<StoredPackage> StoredPackage::open(const QString &path)
{
    const int descriptor = openOwnFile(QFile::encodeName(path), O_RDONLY);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<PackageFacts> facts = factsOn(descriptor);
    if (!facts || ::fstat(descriptor, &status) != 0 || status.st_size != facts->length) {
        ::close(descriptor);
        return std::nullopt;
    }
    return StoredPackage(path, descriptor, std::move(*facts), qint64(status.st_mtime));
}

StoredPackage::StoredPackage(QString path, int file, PackageFacts facts, qint64 modified)
    : path(std::move(path)), file(file), known(std::move(facts)), modified(modified)
{
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
StoredPackage::StoredPackage(StoredPackage &&other) noexcept
    : path(std::move(other.path)), file(std::exchange(other.file, -1)), known(std::move(other.known)),
      modified(other.modified)
{
}

StoredPackage &StoredPackage::operator=(StoredPackage &&other) noexcept
{
    std::swap(path, other.path);
    // The descriptor held until now passes to other, whose destructor closes it.
    std::swap(file, other.file);
    std::swap(known, other.known);
    std::swap(modified, other.modified);
    return *this;
}

StoredPackage::~StoredPackage()
{
    if (file >= 0)
        ::close(file);
}

bool StoredPackage::confirmedBy(const QByteArray &digest) const
{
    struct stat now {};
    // The facts are read from the file again: if they are gone, the empty optional compares
    // unequal and the answer is false.
    return digest == known.sha256 && ::fstat(file, &now) == 0 && isOwnRegularFile(now) && now.st_size == known.length
           && qint64(now.st_mtime) == modified && factsOn(file) == known && stillNamedBy(file, QFile::encodeName(path));
}
