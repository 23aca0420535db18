#include "download/StoredPackage.h"

#include "download/Sha256.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
constexpr qsizetype attributeLimit = 4096;

QByteArray encoded(const StoredPackageFacts &facts)
{
    const QJsonObject object{{QStringLiteral("location"), facts.location.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("validator"), QString::fromLatin1(facts.validator)},
                             {QStringLiteral("length"), QString::number(facts.length)},
                             {QStringLiteral("sha256"), QString::fromLatin1(facts.sha256.toHex())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<StoredPackageFacts> decoded(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    bool number = false;
    StoredPackageFacts facts{QUrl(object.value(QStringLiteral("location")).toString(), QUrl::StrictMode),
                             object.value(QStringLiteral("validator")).toString().toLatin1(),
                             object.value(QStringLiteral("length")).toString().toLongLong(&number),
                             QByteArray::fromHex(object.value(QStringLiteral("sha256")).toString().toLatin1())};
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

bool storedPackageMatches(const QString &package, const StoredPackageFacts &facts)
{
    const int descriptor = openStored(package);
    if (descriptor < 0)
        return false;
    struct stat before {};
    bool matches =
        ::fstat(descriptor, &before) == 0 && before.st_size == facts.length && attributeOf(descriptor) == facts;
    Sha256 hash;
    matches = matches && hash.addFile(descriptor, facts.length);
    struct stat after {
    }, named{};
    matches = matches && hash.result() == facts.sha256 && ::fstat(descriptor, &after) == 0
              && after.st_size == before.st_size && after.st_mtime == before.st_mtime
              && ::lstat(QFile::encodeName(package).constData(), &named) == 0 && named.st_dev == after.st_dev
              && named.st_ino == after.st_ino;
    ::close(descriptor);
    return matches;
}
