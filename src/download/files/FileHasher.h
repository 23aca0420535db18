#pragma once

#include "download/files/ByteSum.h"

#include <QByteArray>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The SHA-256 of a file's bytes from its start, read on a thread of its own, so that bytes kept
// from an earlier run are known without holding up the request or the response that follows
// them. It reads what the file holds so far, then waits for more until it is told where the
// file ends; memory stays bounded for any size.
class FileHasher {
public:
    // Called on the hasher's thread after every few MiB read and once when the hash has ended;
    // it only says that progress() has changed.
    using Changed = std::function<void()>;

    struct Progress {
        qint64 hashed = 0;
        bool ended = false; // the end was reached, or the bytes could not all be read
    };

    // Reads through a duplicate of `descriptor`, so that the caller may go on writing to its own
    // or close it; `available` bytes are in the file now. The bytes from `writtenFrom` on (none
    // when negative) are the ones the caller writes, which endAt() may hold it to.
    FileHasher(int descriptor, qint64 available, Changed changed, qint64 writtenFrom = -1);
    // Stops after the piece it is reading and waits for it.
    ~FileHasher();

    FileHasher(const FileHasher &) = delete;
    FileHasher &operator=(const FileHasher &) = delete;

    // The file now holds `available` bytes.
    void extend(qint64 available);
    // No more bytes come: the hash ends after the first `length`. With `written`, the sum of the
    // bytes the caller wrote from `writtenFrom` on, the file is held to them: as they were read
    // for the hash, and once more after it, when all of them are in place. Should they differ
    // either time (another process wrote to the file, cut or shortened it), there is no digest.
    void endAt(qint64 length, std::optional<ByteSum> written = std::nullopt);

    Progress progress() const;
    // Once ended: the digest of the first `length` bytes, or none when they could not all be read
    // or were not the ones written.
    std::optional<QByteArray> digest() const;

private:
    void hash(int descriptor);
    // The sum of the bytes from `writtenFrom` to `length` as the file holds them now; none when
    // they cannot all be read.
    std::optional<ByteSum> readAgain(int descriptor, QByteArray &piece) const;

    const Changed changed;
    const qint64 writtenFrom;
    mutable std::mutex mutex;
    std::condition_variable more;
    qint64 available = 0;
    std::optional<qint64> length;
    std::optional<ByteSum> written;
    Progress reached;
    std::optional<QByteArray> result;
    bool stopping = false;
    std::thread thread; // last: started once everything above is set
};
