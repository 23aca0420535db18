#include "download/PackageFiles.h"

#include "download/DownloadMarks.h"
#include "download/DownloadTexts.h"
#include "download/FreeSpace.h"
#include "download/PackageTarget.h"

#include <QFileInfo>

std::optional<QString> PackageFiles::claim(const QStringList &downloadFolders, const QUrl &location)
{
    QString placeError;
    const std::optional<PackagePlace> place = choosePackagePlace(downloadFolders, &placeError);
    if (!place)
        return placeError;
    packagePath = place->target;
    partialFolder = place->partialFolder;
    partial.emplace(partialFolder);
    switch (partial->claim()) {
    case PartialDownload::Claim::claimed: break;
    case PartialDownload::Claim::busy:
        partial.reset(); // another run's files: never touched
        return downloadText::busy();
    case PartialDownload::Claim::failed: return partial->errorString();
    }
    continuation = partial->continuationFor(location);
    if (continuation) {
        keptHash = partial->hashKeptBytes(continuation->offset, hashChanged);
        return std::nullopt;
    }
    stored = StoredPackage::open(packagePath);
    if (stored && stored->facts().location != location)
        stored.reset();
    if (stored) {
        keptHash = std::make_unique<FileHasher>(stored->descriptor(), stored->facts().length, hashChanged);
        keptHash->endAt(stored->facts().length);
    }
    return std::nullopt;
}

AskedFor PackageFiles::asked() const
{
    return AskedFor{continuation, stored ? std::optional(stored->facts()) : std::nullopt};
}

Room PackageFiles::room() const
{
    return Room{QFileInfo(packagePath).absolutePath(), freeSpaceFor(partialFolder)};
}

void PackageFiles::forgetKept()
{
    keptHash.reset();
    stored.reset();
}

bool PackageFiles::startOver(const std::optional<PackageFacts> &facts)
{
    forgetKept();
    continuation.reset();
    return partial->startOver(facts);
}

std::optional<qint64> PackageFiles::continueKept()
{
    if (!partial->continueAfter(continuation->offset))
        return std::nullopt;
    return continuation->offset;
}

bool PackageFiles::write(const char *data, qint64 size)
{
    return partial->write(data, size);
}

void PackageFiles::keptGrew(qint64 length, bool whole)
{
    if (whole)
        keptHash->endAt(length);
    else
        keptHash->extend(length); // it reads them back after the kept bytes
}

std::optional<FileHasher::Progress> PackageFiles::hashProgress() const
{
    if (!keptHash)
        return std::nullopt;
    return keptHash->progress();
}

std::optional<QByteArray> PackageFiles::takeDigest()
{
    const std::optional<QByteArray> digest = keptHash->digest();
    keptHash.reset();
    return digest;
}

std::optional<QString> PackageFiles::place(const QUrl &origin, const std::optional<PackageFacts> &facts)
{
    if (!partial->placeAt(packagePath)) {
        const QString reason = partial->errorString();
        partial->discard();
        return reason;
    }
    markAsDownloaded(packagePath, origin);
    // What lets the next run ask whether anything changed (a volume without extended
    // attributes keeps nothing, and the next run downloads in full).
    if (facts)
        keepFacts(packagePath, *facts);
    return std::nullopt;
}

bool PackageFiles::takeStored(const std::optional<QByteArray> &digest)
{
    if (digest && stored->confirmedBy(*digest)) {
        partial->discard(); // the empty partial of this run
        return true;
    }
    stored.reset();
    return false;
}

void PackageFiles::keepOnlyWhatCanContinue(bool bodyWhole)
{
    if (partial->canContinueAfterBreak() && !bodyWhole)
        partial->keep();
    else
        partial->discard();
}
