#include "download/files/PartialDownload.h"

#include "download/files/OwnFile.h"
#include "download/files/PackageTarget.h"
#include "download/texts/DownloadTexts.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a lock call failed because the volume keeps no locks (some network volumes), rather
// than because another run holds it.
bool volumeHasNoLocks(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOLCK;
}

enum class Clearing { clear, folderWithContent, failed };

// Makes room at `path` for a regular file of the program's own: a link, a FIFO, a socket, a
// device, an empty folder or a further name of another file is removed (the name only);
// a regular file of its own stays, and so does a folder with content.
Clearing clearForOwnFile(const QByteArray &path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || isOwnRegularFile(status))
        return Clearing::clear; // nothing there, or the program's own kind of file
    if (S_ISDIR(status.st_mode)) {
        if (::rmdir(path.constData()) == 0)
            return Clearing::clear;
        return errno == ENOTEMPTY || errno == EEXIST ? Clearing::folderWithContent : Clearing::failed;
    }
    return ::unlink(path.constData()) == 0 || errno == ENOENT ? Clearing::clear : Clearing::failed;
}

} // namespace

PartialDownload::PartialDownload(const QString &folder)
    : folder(folder),
      bodyPath(QDir(folder).filePath(QStringLiteral(".%1.part").arg(QString::fromLatin1(packageFileName)))),
      factsPath(bodyPath + QStringLiteral(".info"))
{
}

PartialDownload::~PartialDownload()
{
    close();
}

PartialDownload::Claim PartialDownload::claim()
{
    const QByteArray body = QFile::encodeName(bodyPath);
    // Each pass either claims the file or finds that something changed under the name (an
    // odd item removed, the file placed or removed by the run that held it) and looks again.
    for (int pass = 0; pass < 8; ++pass) {
        const Clearing clearing = clearForOwnFile(body);
        if (clearing == Clearing::folderWithContent)
            return failInTheWay(bodyPath);
        if (clearing == Clearing::failed) {
            fail(errno);
            return Claim::failed;
        }
        const int opened = ::open(body.constData(), O_RDWR | O_CREAT | ownFileFlags, 0666);
        if (opened < 0) {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO || errno == EOPNOTSUPP)
                continue; // something odd appeared under the name in the meantime
            fail(errno);
            return Claim::failed;
        }
        struct stat status {};
        if (::fstat(opened, &status) != 0 || !isOwnRegularFile(status)) {
            ::close(opened);
            continue;
        }
        if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (!volumeHasNoLocks(error)) {
                ::close(opened);
                if (error == EWOULDBLOCK)
                    return Claim::busy;
                fail(error);
                return Claim::failed;
            }
            // A volume without locks cannot tell; a lock file in the program's private folder
            // on a local volume still keeps this user's copies to one at a time.
            if (const Claim local = lockLocally(); local != Claim::claimed) {
                ::close(opened);
                return local;
            }
        }
        // The lock is worth something only on the file that other runs find under the name.
        if (!stillNamedBy(opened, body)) {
            ::close(opened);
            continue;
        }
        descriptor = opened;
        const Clearing facts = clearForOwnFile(QFile::encodeName(factsPath));
        if (facts == Clearing::folderWithContent) {
            close();
            return failInTheWay(factsPath);
        }
        return Claim::claimed;
    }
    fail(EAGAIN);
    return Claim::failed;
}

PartialDownload::Claim PartialDownload::lockLocally()
{
    if (lockDescriptor >= 0)
        return Claim::claimed; // taken on an earlier pass of the claim
    QString error;
    const QString local = privateFolder(&error);
    if (local.isEmpty()) {
        failure = error;
        return Claim::failed;
    }
    const QString lockPath = QDir(local).filePath(QStringLiteral("download.lock"));
    const int opened = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (opened < 0) {
        failure = downloadText::lockFileCannotBeMade(lockPath, errno);
        return Claim::failed;
    }
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(opened);
        if (lockError == EWOULDBLOCK)
            return Claim::busy;
        failure = downloadText::lockFileCannotBeLocked(lockPath, lockError);
        return Claim::failed;
    }
    lockDescriptor = opened;
    return Claim::claimed;
}

std::unique_ptr<FileHasher> PartialDownload::hashFromStart(qint64 available, FileHasher::Changed changed) const
{
    return std::make_unique<FileHasher>(descriptor, available, std::move(changed), available);
}

std::optional<Continuation> PartialDownload::continuationFor(const QUrl &location)
{
    const std::optional<PackageFacts> facts = readFacts();
    struct stat status {};
    const qint64 kept = ::fstat(descriptor, &status) == 0 ? qint64(status.st_size) : 0;
    if (facts && facts->location == location && kept > 0 && kept <= facts->length) {
        continuable = true; // a break before any new body leaves it as it was
        return Continuation{kept, *facts};
    }
    startOver(std::nullopt);
    return std::nullopt;
}

bool PartialDownload::startOver(const std::optional<PackageFacts> &facts)
{
    // Facts first gone and last written: a run killed in between leaves a partial without
    // facts, which the next run empties instead of continuing.
    continuable = false;
    ::unlink(QFile::encodeName(factsPath).constData());
    // ext4 writes a file truncated to zero out when it is closed (auto_da_alloc), a cost that
    // grows with what is written after it. The usual partial is new and empty and is left as it is; one
    // with content (a restart without a validator, a changed file) still pays it, rarely.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || (status.st_size > 0 && ::ftruncate(descriptor, 0) != 0)
        || ::lseek(descriptor, 0, SEEK_SET) != 0)
        return fail(errno);
    written = ByteSum(0);
    // Facts that cannot be written only mean that a break cannot be continued.
    continuable = facts && writeFacts(*facts);
    return true;
}

bool PartialDownload::continueAfter(qint64 offset)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return fail(errno);
    if (status.st_size != offset) {
        failure = downloadText::partialChanged();
        return false;
    }
    if (::lseek(descriptor, 0, SEEK_END) != offset)
        return fail(errno);
    written = ByteSum(offset);
    return true;
}

bool PartialDownload::write(const char *data, qint64 size)
{
    // Cut or shortened by another process, the writes would go on behind a hole of zeros. Every
    // byte of the file goes through here, so where the writes stand is where the sum ends.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return fail(errno);
    if (status.st_size != written.end()) {
        failure = downloadText::partialChanged();
        return false;
    }
    written.add(data, size);
    // A disk that fills up first takes part of a piece; the next write then says why it fails.
    while (size > 0) {
        const ssize_t put = ::write(descriptor, data, size_t(size));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return fail(put < 0 ? errno : ENOSPC);
        data += put;
        size -= put;
    }
    return true;
}

bool PartialDownload::placeAt(const QString &target)
{
    // Facts first gone: a run killed before the rename leaves a partial the next run empties.
    continuable = false;
    const QByteArray body = QFile::encodeName(bodyPath);
    ::unlink(QFile::encodeName(factsPath).constData());
    // Only the file this run wrote takes the package's place, never one put under its name since.
    if (!stillNamedBy(descriptor, body)) {
        failure = downloadText::partialReplaced(bodyPath);
        close();
        return false;
    }
    const QByteArray placed = QFile::encodeName(target);
#ifdef Q_OS_LINUX
    // ext4 writes the new file out before a rename that replaces another (auto_da_alloc), a cost
    // that grows with the file. Exchanging the two names costs nothing and keeps the target whole
    // at every instant; the earlier package, now under the partial's name and without facts, is
    // then removed (after a crash in between, the next run empties it like any partial without
    // facts). Only a regular file is exchanged: a folder in the way stays where it is.
    struct stat earlier {};
    if (::lstat(placed.constData(), &earlier) == 0 && S_ISREG(earlier.st_mode)
        && ::renameat2(AT_FDCWD, body.constData(), AT_FDCWD, placed.constData(), RENAME_EXCHANGE) == 0) {
        ::unlink(body.constData());
        close();
        return true;
    }
#endif
    if (::rename(body.constData(), placed.constData()) != 0) {
        failure = downloadText::cannotPlace(target, errno);
        return false;
    }
    close();
    return true;
}

void PartialDownload::keep()
{
    close();
}

void PartialDownload::discard()
{
    continuable = false;
    if (descriptor >= 0) { // only while it holds them: another run's files are never removed
        ::unlink(QFile::encodeName(factsPath).constData());
        ::unlink(QFile::encodeName(bodyPath).constData());
    }
    close();
}

void PartialDownload::close()
{
    if (descriptor >= 0)
        ::close(descriptor); // and with it the lock
    descriptor = -1;
    if (lockDescriptor >= 0)
        ::close(lockDescriptor);
    lockDescriptor = -1;
}

PartialDownload::Claim PartialDownload::failInTheWay(const QString &name)
{
    failure = downloadText::inTheWay(name);
    return Claim::failed;
}

bool PartialDownload::fail(int errorNumber)
{
    failure = downloadText::cannotStoreIn(folder, errorNumber);
    return false;
}

bool PartialDownload::writeFacts(const PackageFacts &facts)
{
    const QByteArray bytes = encodedFacts(facts);
    // A new file of its own: whatever appeared under the name since is not written through.
    const int file = ::open(QFile::encodeName(factsPath).constData(), O_WRONLY | O_CREAT | O_EXCL | ownFileFlags, 0600);
    if (file < 0)
        return false;
    const bool whole = ::write(file, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(file);
    if (!whole)
        ::unlink(QFile::encodeName(factsPath).constData());
    return whole;
}

std::optional<PackageFacts> PartialDownload::readFacts() const
{
    const int file = openOwnFile(QFile::encodeName(factsPath), O_RDONLY);
    if (file < 0)
        return std::nullopt;
    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    const ssize_t read = ::read(file, bytes.data(), size_t(bytes.size()));
    ::close(file);
    if (read <= 0)
        return std::nullopt;
    bytes.truncate(read);
    return decodedFacts(bytes);
}
