#pragma once

#include <QString>

#include <optional>

// What the package-signature checker said: its report (standard output and standard error
// together, in the order written) and how it ended.
struct CheckerReport {
    QString text;        // empty when the bytes were not valid UTF-8
    bool exitedWithZero; // a checker killed by a signal never did
};

// Runs the checker as a child process (no shell) with "--check-signature" and the package's
// path, and waits for it to end. Throws PlatformError when it cannot be started.
CheckerReport runSignatureChecker(const QString &checker, const QString &packagePath);

// Why the package is refused, as the message for the user; none when it passes: exit status 0,
// notarized, signed for distribution, and the leaf signer an installer certificate of the team.
std::optional<QString> rejectionOf(const CheckerReport &report, const QString &expectedTeamID);
