#pragma once

#include "download/files/ByteSum.h"
#include "download/files/FileHasher.h"
#include "download/files/PackageFacts.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The one partial file of the package, under a fixed hidden name beside the package's target
// (so that placing the package is a rename), and a small companion file with its facts.
// Only these two names are ever written: a killed run leaves at most these two files, and the
// next run, of this process or another, continues them or removes them.
//
// One run at a time owns them: claim() takes an exclusive advisory lock on the partial's own
// descriptor, which the system drops when the process ends, however it ends, and which leaves
// no file of its own. Where the partial's volume keeps no locks (SMB, NFS without its lock
// service), the lock is taken on a file in the program's private local folder instead. Both names are opened only as
// regular files of their own, never through a link and never waiting on a FIFO. Used on the download thread only.
class PartialDownload {
public:
    explicit PartialDownload(const QString &folder);
    ~PartialDownload(); // releases the lock; the files stay as they are

    PartialDownload(const PartialDownload &) = delete;
    PartialDownload &operator=(const PartialDownload &) = delete;

    enum class Claim {
        claimed, // open and locked; nothing else was needed
        busy,    // another run holds it; nothing was touched
        failed,  // errorString() says why, in German
    };
    // Opens the partial, creating it empty when absent, and locks it. A link, a FIFO or an
    // empty folder at either name is removed first; a folder with content is left as it is
    // and the claim fails, naming it.
    Claim claim();

    // The continuation that a request for `location` may ask for; its offset is the whole
    // length when an earlier run ended with the body whole but not yet placed. A partial that
    // cannot be continued for it (no facts, other location, nothing kept or more than the
    // whole) is emptied and its facts removed, and there is none.
    std::optional<Continuation> continuationFor(const QUrl &location);

    // Empties the partial for a body from its beginning. With facts that can be written the
    // body may be continued after a break; otherwise it may not, and no facts stay behind.
    bool startOver(const std::optional<PackageFacts> &facts);
    // Appends to what the partial holds, which must still be `offset` bytes.
    bool continueAfter(qint64 offset);

    // Writes after what it holds, which must still be all that was written to it: a partial that
    // another process cut, shortened or made longer meanwhile is told as changed.
    bool write(const char *data, qint64 size);
    // The sum of the bytes written since the partial was emptied or opened for a continuation,
    // for its hasher to hold the file to.
    const ByteSum &writtenSum() const { return written; }
    // The German text for the last failure.
    QString errorString() const { return failure; }

    // Whether a break now leaves something the next run can continue.
    bool canContinueAfterBreak() const { return continuable; }

    // Moves the complete body to `target` in one step that replaces whatever file is there,
    // so an earlier package stays whole until the new one is whole in its place.
    bool placeAt(const QString &target);
    // Keeps the partial and its facts for the next run, and lets go of them.
    void keep();
    // Removes the partial and its facts, and lets go of them.
    void discard();

    // Starts hashing the partial from its start, `available` bytes in it now (the kept ones, or
    // none for a new body), beside the request; the body's further bytes are added as they are
    // written, and the ones after `available` are those writtenSum() sums.
    std::unique_ptr<FileHasher> hashFromStart(qint64 available, FileHasher::Changed changed) const;

private:
    // Names the folder, so that the user knows where to make room or allow access.
    bool fail(int errorNumber);
    // Where the partial's volume keeps no locks: the lock on a file in the private folder.
    Claim lockLocally();
    // A folder with content at one of the two names: left as it is, named for the user.
    Claim failInTheWay(const QString &name);
    bool writeFacts(const PackageFacts &facts);
    std::optional<PackageFacts> readFacts() const;
    void close();

    const QString folder;
    const QString bodyPath;
    const QString factsPath;
    int descriptor = -1;
    int lockDescriptor = -1; // only where the partial's volume keeps no locks
    QString failure;
    bool continuable = false;
    ByteSum written;
};
