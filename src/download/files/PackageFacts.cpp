#include "download/files/PackageFacts.h"

#include "download/files/OwnFile.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Linux keeps a program's own attributes in the user namespace; macOS takes any name, and the
// program's is named after its bundle.
#ifdef Q_OS_MACOS
constexpr char attributeName[] = BUNDLE_IDENTIFIER ".facts";
#else
constexpr char attributeName[] = "user.tervinola.installhelper.facts";
#endif
constexpr qsizetype attributeLimit = 4096;

constexpr qsizetype digestSize = 32;

// An HTTP date in the one form that senders must use (RFC 9110 §5.6.7), as seconds since the
// epoch; none when it is not one.
std::optional<qint64> httpDate(const QByteArray &value)
{
    const QDateTime parsed = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()),
                                                     QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!parsed.isValid())
        return std::nullopt;
    return QDateTime(parsed.date(), parsed.time(), QTimeZone::utc()).toSecsSinceEpoch();
}

// A value that goes back to the server in a request header: visible ASCII and blanks only,
// so that nothing read from a file can add a header line of its own.
bool fitsAHeader(const QByteArray &value)
{
    if (value.isEmpty() || value.size() > 1024)
        return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// An entity tag as RFC 9110 §8.8.3 has it: quoted, without quotes inside. An unquoted or weak
// one is no strong validator: it cannot go back in If-None-Match or If-Range as it came.
bool isStrongEntityTag(const QByteArray &tag)
{
    return fitsAHeader(tag) && tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"') && tag.count('"') == 2;
}

// Whether a validator read back from a file is one of the two strong kinds and can go back in a
// request header.
bool isStrongValidator(const QByteArray &validator)
{
    return isStrongEntityTag(validator) || isLastModified(validator);
}

bool keepFactsOn(int descriptor, const PackageFacts &facts)
{
    const QByteArray bytes = encodedFacts(facts);
#ifdef Q_OS_MACOS
    return ::fsetxattr(descriptor, attributeName, bytes.constData(), size_t(bytes.size()), 0, 0) == 0;
#else
    return ::fsetxattr(descriptor, attributeName, bytes.constData(), size_t(bytes.size()), 0) == 0;
#endif
}

} // namespace

QByteArray encodedFacts(const PackageFacts &facts)
{
    QJsonObject object{{QStringLiteral("location"), facts.location.toString(QUrl::FullyEncoded)},
                       {QStringLiteral("validator"), QString::fromLatin1(facts.validator)},
                       {QStringLiteral("length"), QString::number(facts.length)}};
    if (!facts.sha256.isEmpty())
        object.insert(QStringLiteral("sha256"), QString::fromLatin1(facts.sha256.toHex()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PackageFacts> decodedFacts(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // Partials kept by earlier versions name the length "total".
    const QJsonValue length = object.contains(QStringLiteral("length")) ? object.value(QStringLiteral("length"))
                                                                        : object.value(QStringLiteral("total"));
    const QString digest = object.value(QStringLiteral("sha256")).toString();
    bool number = false;
    PackageFacts facts{QUrl(object.value(QStringLiteral("location")).toString(), QUrl::StrictMode),
                       object.value(QStringLiteral("validator")).toString().toLatin1(),
                       length.toString().toLongLong(&number), QByteArray::fromHex(digest.toLatin1())};
    if (!number || facts.length < 0 || !facts.location.isValid() || !isStrongValidator(facts.validator)
        || (!digest.isEmpty() && (digest.size() != 2 * digestSize || facts.sha256.size() != digestSize)))
        return std::nullopt;
    return facts;
}

std::optional<QByteArray> strongValidator(const QByteArray &etag, const QByteArray &lastModified,
                                          const QByteArray &date)
{
    if (!etag.isEmpty())
        return isStrongEntityTag(etag) ? std::optional(etag) : std::nullopt;
    // A file changed twice within the second of its Last-Modified would go unnoticed unless the
    // response was sent at least a second later.
    const std::optional<qint64> modified = httpDate(lastModified);
    const std::optional<qint64> sent = httpDate(date);
    if (!fitsAHeader(lastModified) || !modified || !sent || *sent - *modified < 1)
        return std::nullopt;
    return lastModified;
}

bool isLastModified(const QByteArray &validator)
{
    return fitsAHeader(validator) && httpDate(validator).has_value();
}

std::optional<PackageFacts> factsOn(int descriptor)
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
    std::optional<PackageFacts> facts = decodedFacts(bytes);
    if (!facts || facts->sha256.isEmpty())
        return std::nullopt;
    return facts;
}

bool keepFacts(const QString &package, const PackageFacts &facts)
{
    const int descriptor = openOwnFile(QFile::encodeName(package), O_RDONLY);
    if (descriptor < 0)
        return false;
    const bool kept = keepFactsOn(descriptor, facts);
    ::close(descriptor);
    return kept;
}

std::optional<PackageFacts> factsOf(const QString &package)
{
    const int descriptor = openOwnFile(QFile::encodeName(package), O_RDONLY);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<PackageFacts> facts = factsOn(descriptor);
    ::close(descriptor);
    return facts;
}
