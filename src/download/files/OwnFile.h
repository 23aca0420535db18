#pragma once

#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

// The one rule for a file the program may trust with a package's bytes or facts: a regular
// file under one name only, of this user's, opened never through a link, never waiting for the
// other end of a FIFO, never inherited, and taken only while its name still leads to it. A file
// that another user left, a further name of another file, or one swapped in under the name is
// never adopted, continued, written through or believed.

// What every open of such a file adds to its own flags.
inline constexpr int ownFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool isOwnRegularFile(const struct stat &status);

// The file under `path`, opened with `flags`, when it is one of the program's own; -1 otherwise
// (nothing stays open).
int openOwnFile(const QByteArray &path, int flags);

// Whether `descriptor` is still the file that `path` names.
bool stillNamedBy(int descriptor, const QByteArray &path);
