#include "download/files/FileHasher.h"

#include "download/files/Sha256.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// How often a reader of a large file hears of its progress: often enough for a smooth bar,
// rarely enough to cost nothing.
constexpr qint64 reportEvery = 16 << 20;

} // namespace

FileHasher::FileHasher(int descriptor, qint64 available, Changed changed, qint64 writtenFrom)
    : changed(std::move(changed)), writtenFrom(writtenFrom), available(available)
{
    const int own = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    thread = std::thread([this, own] { hash(own); });
}

FileHasher::~FileHasher()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
    }
    more.notify_one();
    thread.join();
}

void FileHasher::extend(qint64 bytes)
{
    {
        const std::lock_guard lock(mutex);
        available = bytes;
    }
    more.notify_one();
}

void FileHasher::endAt(qint64 bytes, std::optional<ByteSum> writtenSum)
{
    {
        const std::lock_guard lock(mutex);
        available = bytes;
        length = bytes;
        written = writtenSum;
    }
    more.notify_one();
}

FileHasher::Progress FileHasher::progress() const
{
    const std::lock_guard lock(mutex);
    return reached;
}

std::optional<QByteArray> FileHasher::digest() const
{
    const std::lock_guard lock(mutex);
    return result;
}

void FileHasher::hash(int descriptor)
{
    Sha256 sha256;
    QByteArray piece(1 << 20, Qt::Uninitialized); // not on the stack: a Mac gives threads 512 KiB
    qint64 done = 0;
    qint64 reported = 0;
    bool readable = descriptor >= 0;
    ByteSum read(std::max<qint64>(writtenFrom, 0));
    for (;;) {
        qint64 until = 0;
        {
            std::unique_lock lock(mutex);
            more.wait(lock, [&] { return stopping || !readable || available > done || length; });
            if (stopping)
                break;
            if (!readable || (length && done >= *length)) {
                const std::optional<ByteSum> expected = written;
                lock.unlock();
                // All of them, read as they were written, and still in place now that all are there.
                const bool intact = readable && done == *length
                                    && (!expected || (read == *expected && readAgain(descriptor, piece) == expected));
                lock.lock();
                reached.ended = true;
                if (intact)
                    result = sha256.result();
                lock.unlock();
                changed();
                break;
            }
            until = available;
        }
        const ssize_t got =
            ::pread(descriptor, piece.data(), size_t(qMin<qint64>(piece.size(), until - done)), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) { // unreadable, or shorter than it should be
            readable = false;
            continue;
        }
        sha256.add(piece.data(), got);
        if (writtenFrom >= 0 && done + got > writtenFrom) {
            const qint64 skip = std::max<qint64>(writtenFrom - done, 0);
            read.add(piece.data() + skip, got - skip);
        }
        done += got;
        {
            const std::lock_guard lock(mutex);
            reached.hashed = done;
        }
        if (done - reported >= reportEvery) {
            reported = done;
            changed();
        }
    }
    if (descriptor >= 0)
        ::close(descriptor);
}

std::optional<ByteSum> FileHasher::readAgain(int descriptor, QByteArray &piece) const
{
    const qint64 end = *length; // set once, before the hash ends
    ByteSum again(writtenFrom);
    for (qint64 at = writtenFrom; at < end;) {
        const ssize_t got = ::pread(descriptor, piece.data(), size_t(qMin<qint64>(piece.size(), end - at)), off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        again.add(piece.data(), got);
        at += got;
    }
    // Nothing beyond it either: a file that grew is not the one written.
    char beyond = 0;
    if (::pread(descriptor, &beyond, 1, off_t(end)) != 0)
        return std::nullopt;
    return again;
}
