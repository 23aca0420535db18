#include "download/Sha256.h"

#include <QByteArray>

#include <cerrno>

#include <unistd.h>

bool Sha256::addFile(int descriptor, qint64 length)
{
    QByteArray piece(1 << 20, Qt::Uninitialized); // not on the stack: a Mac gives threads 512 KiB
    for (qint64 read = 0; read < length;) {
        const ssize_t got =
            ::pread(descriptor, piece.data(), size_t(qMin<qint64>(piece.size(), length - read)), off_t(read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO; // the file is shorter than it should be
            return false;
        }
        add(piece.data(), got);
        read += got;
    }
    return true;
}
