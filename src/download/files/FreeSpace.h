#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The bytes this user may still write on the volume that holds `folder`; none when the system
// cannot tell. On macOS the capacity for important usage (purgeable space counted, as Finder
// shows it), else the plain available capacity where that one reads 0 or is not offered
// (exFAT, network shares); elsewhere the space free for unprivileged users.
std::optional<qint64> freeSpaceFor(const QString &folder);

// What is kept free beyond the body itself: the file system's own bookkeeping for a large file
// and the small files beside it.
inline constexpr qint64 freeSpaceMargin = 1 << 20;

// Whether `needed` more bytes fit into `free`, with the margin to spare.
constexpr bool fitsInto(qint64 needed, qint64 free)
{
    return needed <= free - freeSpaceMargin;
}
