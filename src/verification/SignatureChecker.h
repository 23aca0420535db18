#pragma once

#include "shared/InstallerError.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// What the package-signature checker said: its report (standard output and standard error
// together, in the order written) and how it ended.
struct CheckerReport {
    QString text;          // empty when the bytes were not valid UTF-8
    bool exitedWithZero;   // a checker killed by a signal never did
    qint64 omittedBytes{}; // written past checkerReportLimit: read and dropped, never judged
};

// How much of a report is kept. Real reports are a few KiB; a checker that writes more is
// broken, and its report is refused without holding the program's memory or the window.
inline constexpr qint64 checkerReportLimit = 1 << 20;
// How much of such a report the message shows: enough to see what went wrong, little enough
// for the window to lay it out at once.
inline constexpr qsizetype overlongReportShown = 16 * 1024;

// How a check ended: the checker's report, or a German error when it could not start or did
// not answer in time (the package was never judged).
using CheckerOutcome = std::variant<CheckerReport, PlatformError>;

// How long a checker that was killed is waited for. One stuck in the kernel (a hung network
// volume) may never end; the program does not wait for it longer than this.
inline constexpr std::chrono::milliseconds checkerEndWait{3000};

// One run of the checker as a child process (no shell) with "--check-signature" and the
// package's path. It starts at once and never blocks: the outcome arrives through onEnd, on
// the thread that made the object, exactly once, unless the object is destroyed first. A
// checker still running after `timeLimit` is killed and the check fails. Destroying the
// object, or the application quitting, kills a checker that is still running, so the checker
// never outlives the program's orderly end.
class SignatureCheckerProcess : public QObject {
public:
    using EndCallback = std::function<void(CheckerOutcome outcome)>;

    SignatureCheckerProcess(const QString &checker, const QString &packagePath, std::chrono::milliseconds timeLimit,
                            EndCallback onEnd);
    ~SignatureCheckerProcess() override;

private:
    void end(CheckerOutcome outcome);
    void stop();
    // Kills a checker that is still running and waits a bounded time for it.
    void halt();
    // Takes what the checker has written so far: up to the limit kept, the rest counted.
    void drain();

    std::unique_ptr<QProcess> process;
    const QString checker;
    EndCallback onEnd;
    QByteArray report;
    qint64 omitted = 0;
};

// Why the package is refused, as the message for the user; none when it passes: exit status 0,
// notarized, signed for distribution, and the leaf signer an installer certificate of the team.
// A report longer than the limit is always refused, and shown shortened with a note of how
// many of its bytes were left out.
std::optional<QString> rejectionOf(const CheckerReport &report, const QString &expectedTeamID);
