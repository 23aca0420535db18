/*
 * Keeps the disk side of one run in a single variant, whose alternative decides what is asked of
 * the server, which hasher is fed and which length is shown. claim() has to come first, since it
 * creates the partial that opening, writing and the closing calls dereference. A body then goes
 * through open(), write() and bodyEnded(), while hashSeen() reports the digest once the hasher has
 * ended. place(), takeStored() or afterFailure() finishes the run, dropping the hasher before the
 * files are moved or let go.
 */
#include "download/files/RunStorage.h"

#include "download/files/FreeSpace.h"
#include "download/files/PackageMarks.h"
#include "download/files/PackageTarget.h"
#include "download/texts/DownloadTexts.h"

#include <QFileInfo>

namespace {

// The hasher of the bytes being hashed; none when there are none.
const FileHasher *hasherOf(const HashedBytes &hashed)
{
    return std::visit(
        [](const auto &held) -> const FileHasher * {
            // NothingHashed has no hash member, so this branch is chosen at compile time; an
            // ordinary if would not compile for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(held)>, NothingHashed>)
                return nullptr;
            else
                return held.hash.get();
        },
        hashed);
}

} // namespace

std::optional<QString> RunStorage::claim(const QStringList &downloadFolders, const QUrl &location)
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
    if (std::optional<Continuation> continuation = partial->continuationFor(location)) {
        std::unique_ptr<FileHasher> hash = partial->hashFromStart(continuation->offset, hashChanged);
        // With facts for 1000 bytes, 400 kept ones become KeptBytes and the rest is requested;
        // 1000 kept ones become a WholePartial, whose hasher gets its end at once because no byte
        // will follow.
        if (continuation->offset < continuation->facts.length) {
            hashed = KeptBytes{std::move(*continuation), std::move(hash)};
        } else {
            hash->endAt(continuation->offset);
            hashed = WholePartial{std::move(continuation->facts), std::move(hash)};
        }
        return std::nullopt;
    }
    // Reached only when the partial had nothing to continue, so the run now holds an empty partial
    // beside the stored package.
    std::optional<StoredPackage> stored = StoredPackage::open(packagePath);
    if (stored && stored->facts().location == location) {
        auto hash = std::make_unique<FileHasher>(stored->descriptor(), stored->facts().length, hashChanged);
        hash->endAt(stored->facts().length);
        // Moving the package hands on the same descriptor number, so the hasher made before the
        // move still reads an open file.
        hashed = StoredCandidate{std::move(*stored), std::move(hash)};
    }
    return std::nullopt;
}

AskedFor RunStorage::asked() const
{
    if (const auto *bytes = std::get_if<KeptBytes>(&hashed))
        return AskedFor{bytes->continuation, std::nullopt};
    // A whole partial is asked about like a stored package: no bytes are missing, only the
    // server's word that they are current.
    if (const auto *whole = std::get_if<WholePartial>(&hashed))
        return AskedFor{std::nullopt, whole->facts};
    if (const auto *stored = std::get_if<StoredCandidate>(&hashed))
        return AskedFor{std::nullopt, stored->package.facts()};
    return AskedFor{};
}

Room RunStorage::room() const
{
    return Room{QFileInfo(packagePath).absolutePath(), freeSpaceFor(partialFolder)};
}

void RunStorage::dropKept()
{
    // Ends the hashing only; the partial's bytes stay on disk. In a StoredCandidate the hasher is
    // declared after the package, so it is destroyed before the descriptor it reads is closed.
    hashed = NothingHashed{};
}

bool RunStorage::open(Opens how, const std::optional<PackageFacts> &facts)
{
    switch (how) {
    case Opens::nothing: return true;
    case Opens::fromStart:
        if (!partial->startOver(facts))
            return false;
        // Read back beside the writes rather than hashed between them: the receive never waits
        // for the hash, and what is hashed is exactly what the partial holds.
        hashed = NewBody{partial->hashFromStart(0, hashChanged)};
        return true;
    // The hasher started in claim() carries on here. std::get throws unless hashed still holds
    // KeptBytes, so dropKept() must not come before this.
    case Opens::afterKept: return partial->continueAfter(std::get<KeptBytes>(hashed).continuation.offset);
    }
    return false;
}

bool RunStorage::write(QByteArrayView bytes, qint64 length)
{
    if (!partial->write(bytes.data(), bytes.size()))
        return false;
    // The hasher learns the new length only once the bytes are in the file it reads. After 400
    // kept bytes, a first piece of 100 comes with length 500.
    bodyGrew(length, false);
    return true;
}

void RunStorage::bodyEnded(qint64 length)
{
    bodyGrew(length, true);
}

void RunStorage::bodyGrew(qint64 length, bool whole)
{
    FileHasher *hash = nullptr;
    if (auto *body = std::get_if<NewBody>(&hashed))
        hash = body->hash.get();
    else if (auto *bytes = std::get_if<KeptBytes>(&hashed))
        hash = bytes->hash.get();
    // Stays null for a whole partial or stored package, whose end was already set in claim().
    if (hash)
        whole ? hash->endAt(length, partial->writtenSum()) : hash->extend(length);
}

HashSeen RunStorage::hashSeen() const
{
    const FileHasher *hash = hasherOf(hashed);
    if (!hash || !hash->progress().ended)
        return {};
    HashSeen seen{true, hash->digest(), false};
    // Without a digest the bytes could not all be read, and the package then counts as
    // unconfirmed.
    if (const auto *stored = std::get_if<StoredCandidate>(&hashed))
        seen.storedConfirmed = seen.digest && stored->package.confirmedBy(*seen.digest);
    return seen;
}

qint64 RunStorage::candidateLength() const
{
    if (const auto *whole = std::get_if<WholePartial>(&hashed))
        return whole->facts.length;
    if (const auto *stored = std::get_if<StoredCandidate>(&hashed))
        return stored->package.facts().length;
    return 0;
}

qint64 RunStorage::hashedSoFar() const
{
    const FileHasher *hash = hasherOf(hashed);
    return hash ? hash->progress().hashed : 0;
}

std::optional<QString> RunStorage::place(const QUrl &origin, const std::optional<PackageFacts> &facts)
{
    // From here hashSeen() reports nothing ended, so the digest must be looked at before this
    // call.
    hashed = NothingHashed{};
    if (!partial->placeAt(packagePath)) {
        // Copied before discard(), so that nothing done there can replace the reason.
        const QString reason = partial->errorString();
        partial->discard();
        return reason;
    }
    // Whoever reads the marks later learns where the package came from, never a login with it.
    markAsDownloaded(packagePath, origin.adjusted(QUrl::RemoveUserInfo));
    // What lets the next run ask whether anything changed (a volume without extended
    // attributes keeps nothing, and the next run downloads in full).
    if (facts)
        keepFacts(packagePath, *facts);
    return std::nullopt;
}

void RunStorage::takeStored()
{
    hashed = NothingHashed{};
    partial->discard(); // the empty partial of this run
}

void RunStorage::afterFailure(Kept whatStays)
{
    hashed = NothingHashed{};
    // Both conditions count: a body begun without facts is discarded even when the caller would
    // let it stay.
    if (whatStays == Kept::whatCanContinue && partial->canContinueAfterBreak())
        partial->keep();
    else
        partial->discard();
}
