#include "download/PartialDownload.h"

#include "download/PackageTarget.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// A value that goes back to the server in a request header: visible ASCII and blanks only,
// so that nothing read from a file can add a header line of its own.
bool fitsAHeader(const QByteArray &value)
{
    if (value.isEmpty() || value.size() > 1024)
        return false;
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool isStrong(const QByteArray &validator)
{
    return fitsAHeader(validator) && !validator.startsWith("W/");
}

} // namespace

PartialDownload::PartialDownload(const QString &folder)
    : body(QDir(folder).filePath(QStringLiteral(".%1.part").arg(QString::fromLatin1(packageFileName)))),
      factsPath(body.fileName() + QStringLiteral(".info"))
{
}

std::optional<QByteArray> PartialDownload::strongValidator(const QByteArray &etag, const QByteArray &lastModified)
{
    if (!etag.isEmpty())
        return isStrong(etag) ? std::optional(etag) : std::nullopt;
    return fitsAHeader(lastModified) ? std::optional(lastModified) : std::nullopt;
}

std::optional<Continuation> PartialDownload::continuationFor(const QUrl &location)
{
    const std::optional<ResumeFacts> facts = readFacts();
    const qint64 kept = body.size();
    if (facts && facts->location == location && isStrong(facts->validator) && kept > 0 && kept < facts->total)
        return Continuation{kept, *facts};
    discard();
    return std::nullopt;
}

bool PartialDownload::startOver(const std::optional<ResumeFacts> &facts)
{
    // Facts first gone and last written: a run killed in between leaves a partial without
    // facts, which the next run removes instead of continuing.
    continuable = false;
    QFile::remove(factsPath);
    body.close();
    if (!body.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        failure = body.errorString();
        return false;
    }
    if (facts) {
        if (!writeFacts(*facts))
            return false;
        continuable = true;
    }
    return true;
}

bool PartialDownload::continueAfter(qint64 offset)
{
    body.close();
    if (!body.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        failure = body.errorString();
        return false;
    }
    if (body.size() != offset) { // changed by someone else since the request was made
        failure = QStringLiteral("Die Teildatei wurde während des Downloads verändert.");
        return false;
    }
    continuable = true;
    return true;
}

bool PartialDownload::write(const char *data, qint64 size)
{
    // A disk that fills up first takes part of a piece; the next write then says why it fails.
    while (size > 0) {
        const qint64 written = body.write(data, size);
        if (written <= 0) {
            failure = body.errorString();
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void PartialDownload::forgetFacts()
{
    continuable = false;
    QFile::remove(factsPath);
}

void PartialDownload::discard()
{
    continuable = false;
    body.close();
    QFile::remove(factsPath);
    body.remove();
}

bool PartialDownload::writeFacts(const ResumeFacts &facts)
{
    const QJsonObject object{{QStringLiteral("location"), facts.location.toString(QUrl::FullyEncoded)},
                             {QStringLiteral("validator"), QString::fromLatin1(facts.validator)},
                             {QStringLiteral("total"), QString::number(facts.total)}};
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QFile file(factsPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush())
        return true;
    failure = file.errorString();
    return false;
}

std::optional<ResumeFacts> PartialDownload::readFacts() const
{
    QFile file(factsPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    bool number = false;
    ResumeFacts facts{QUrl(object.value(QStringLiteral("location")).toString(), QUrl::StrictMode),
                      object.value(QStringLiteral("validator")).toString().toLatin1(),
                      object.value(QStringLiteral("total")).toString().toLongLong(&number)};
    if (!number || !facts.location.isValid())
        return std::nullopt;
    return facts;
}
