#pragma once

#include "TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif
#include <unistd.h>

// What the download tests share: the package's path on the test server, the names the download
// leaves, what stands in the package's place before a run, and a download session run alone.

inline const QByteArray packagePath = "/downloads/zandorup_client_latest.pkg";
inline const QString unexpected = QStringLiteral("Download fehlgeschlagen: Server antwortete unerwartet.");
inline const QString partialName = QStringLiteral(".zandorup_client.pkg.part");
inline const QStringList partialAndFacts{partialName, partialName + QStringLiteral(".info")};
// What stands at the package's place before a run, where a run must keep or replace it.
inline const QByteArray earlierPackage = "an earlier package";

// Installs the program's German texts for Qt's own messages, in a test program whose Qt
// translation folder points nowhere (a qt.conf compiled in), so that every German text a test
// reads comes from the program itself. False when Qt's folder is there after all.
bool useOnlyTheProgramsGermanTexts();

// Every file in the Downloads folder, hidden ones included.
QStringList folderContents(const TestPlace &place);

// What one download session reported, driven without a view model or a checker: every
// fraction, then each outcome it gave (a session gives exactly one), as "stored <location>" or
// as the text the user reads for its error.
struct Fetched {
    QList<double> fractions;
    QStringList outcomes;

    // The stored package's location; empty unless the one outcome was a stored package.
    QString stored() const;
    // The text of the one outcome when it was an error; otherwise a text that says what came.
    QString failure() const;
};

// One session of the environment's download (its session settings and location), from its
// start until its thread has let go of the delegate after its last report. A session that does
// not end fails the test.
Fetched fetch(const InstallerEnvironment &environment);

#ifdef Q_OS_LINUX
// Mounts a small tmpfs (`size` as mount(8) takes it, "1m") over `folder` for the current test,
// or skips the test where that cannot be done (not Linux, not root, or a container that forbids
// it). Unmounted by the guard.
#define MOUNT_SMALL_FILE_SYSTEM_OR_SKIP(folder, size)                                                                  \
    if (::geteuid() != 0)                                                                                              \
        QSKIP("mounting a small file system for the Downloads folder needs root");                                     \
    if (::mount("tmpfs", (folder).constData(), "tmpfs", 0, "size=" size) != 0)                                         \
        QSKIP(qPrintable(QStringLiteral("cannot mount a file system here: %1").arg(std::strerror(errno))));            \
    const auto unmount = qScopeGuard([&folder] { ::umount2((folder).constData(), MNT_DETACH); })
#endif
