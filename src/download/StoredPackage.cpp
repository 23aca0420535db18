/*
 * Keeps a package's facts as compact JSON in an extended attribute of the file and reads them
 * back, treating incomplete ones as none. Writing, reading and StoredPackage::open share
 * openStored and its checks on the file. A StoredPackage owns its descriptor until it is destroyed
 * or moved from; the bytes are hashed through it first, and confirmedBy() then compares digest,
 * file, facts and name.
 */
#include "download/StoredPackage.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Linux keeps a program's own attributes in the user namespace; macOS takes any name.
#ifdef Q_OS_MACOS
constexpr char attributeName[] = "example.tervinola.installhelper.facts";
#else
constexpr char attributeName[] = "user.tervinola.installhelper.facts";
#endif
// A longer attribute makes fgetxattr fail instead of cutting it off, so it reads as no facts.
constexpr qsizetype attributeLimit = 4096;

QByteArray encoded(const StoredPackageFacts &facts)
{
    // The length is written as a string because a JSON number may be read as a double, exact only
    // up to 2^53.
    const QJsonObject object{{QStringLiteral("location"), facts.location.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("validator"), QString::fromLatin1(facts.validator)},
                             {QStringLiteral("length"), QString::number(facts.length)},
                             {QStringLiteral("sha256"), QString::fromLatin1(facts.sha256.toHex())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<StoredPackageFacts> decoded(const QByteArray &bytes)
{
    // Broken JSON yields an empty object; its missing length then fails to convert, and the check
    // below rejects the whole.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    bool number = false;
    StoredPackageFacts facts{QUrl(object.value(QStringLiteral("location")).toString(), QUrl::StrictMode),
                             object.value(QStringLiteral("validator")).toString().toLatin1(),
                             object.value(QStringLiteral("length")).toString().toLongLong(&number),
                             QByteArray::fromHex(object.value(QStringLiteral("sha256")).toString().toLatin1())};
    // fromHex skips characters that are not hex digits, so the size shows a damaged digest: 64
    // digits give 32 bytes.
    if (!number || facts.length < 0 || !facts.location.isValid() || facts.validator.isEmpty()
        || facts.sha256.size() != 32)
        return std::nullopt;
    return facts;
}

std::optional<StoredPackageFacts> attributeOf(int descriptor)
{
    QByteArray bytes(attributeLimit, Qt::Uninitialized);
#ifdef Q_OS_MACOS
    const ssize_t size = ::fgetxattr(descriptor, attributeName, bytes.data(), size_t(bytes.size()), 0, 0);
#else
    const ssize_t size = ::fgetxattr(descriptor, attributeName, bytes.data(), size_t(bytes.size()));
#endif
    if (size <= 0)
        return std::nullopt;
    bytes.truncate(size);
    return decoded(bytes);
}

// Never through a link, never waiting on a FIFO.
int openStored(const QString &package)
{
    const int descriptor =
        ::open(QFile::encodeName(package).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    // Checked on the descriptor, not the path, so the file examined is the one used later.
    // O_NONBLOCK lets the open of a FIFO return at once; it is turned away here.
    if (descriptor >= 0
        && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

bool keepFacts(const QString &package, const StoredPackageFacts &facts)
{
    const int descriptor = openStored(package);
    if (descriptor < 0)
        return false;
    const QByteArray bytes = encoded(facts);
#ifdef Q_OS_MACOS
    const bool kept = ::fsetxattr(descriptor, attributeName, bytes.constData(), size_t(bytes.size()), 0, 0) == 0;
#else
    const bool kept = ::fsetxattr(descriptor, attributeName, bytes.constData(), size_t(bytes.size()), 0) == 0;
#endif
    ::close(descriptor);
    return kept;
}

std::optional<StoredPackageFacts> factsOf(const QString &package)
{
    const int descriptor = openStored(package);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<StoredPackageFacts> facts = attributeOf(descriptor);
    ::close(descriptor);
    return facts;
}

std::optional<StoredPackage> StoredPackage::open(const QString &path)
{
    const int descriptor = openStored(path);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<StoredPackageFacts> facts = attributeOf(descriptor);
    // A file of another length cannot match the digest, so it is dropped before anything is
    // hashed.
    if (!facts || ::fstat(descriptor, &status) != 0 || status.st_size != facts->length) {
        ::close(descriptor);
        return std::nullopt;
    }
    return StoredPackage(path, descriptor, std::move(*facts), qint64(status.st_mtime));
}

StoredPackage::StoredPackage(QString path, int file, StoredPackageFacts facts, qint64 modified)
    : path(std::move(path)), file(file), known(std::move(facts)), modified(modified)
{
}

// The -1 left in the source keeps its destructor from closing the descriptor handed over.
StoredPackage::StoredPackage(StoredPackage &&other) noexcept
    : path(std::move(other.path)), file(std::exchange(other.file, -1)), known(std::move(other.known)),
      modified(other.modified)
{
}

// Swapping leaves the old descriptor with the other object, whose destructor closes it.
StoredPackage &StoredPackage::operator=(StoredPackage &&other) noexcept
{
    std::swap(path, other.path);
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
    struct stat now {
    }, named{};
    // A package replaced by a rename still passes the checks on the descriptor, which holds the
    // old file; the inode under the name gives it away. lstat does not follow a link put there, so
    // a link fails too.
    return digest == known.sha256 && ::fstat(file, &now) == 0 && now.st_size == known.length
           && qint64(now.st_mtime) == modified && attributeOf(file) == known
           && ::lstat(QFile::encodeName(path).constData(), &named) == 0 && named.st_dev == now.st_dev
           && named.st_ino == now.st_ino;
}
