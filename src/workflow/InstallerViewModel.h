#pragma once

#include "download/DownloadOutcome.h"
#include "shared/InstallPhase.h"
#include "verification/SignatureChecker.h"
#include "workflow/InstallerEnvironment.h"
#include "workflow/ProxyLoginAnswer.h"
#include "workflow/RunTask.h"
#include "workflow/StepAwaiter.h"

#include <QObject>

#include <memory>
#include <variant>

class DownloadSession;

// Holds the state of the installation workflow and runs it: download, check the signature,
// hand the package to the system installer. Lives on the GUI thread and is touched only
// there; other threads reach it by posting. The run gives the GUI thread back while the
// package downloads and while the checker judges it. Each step is defined in a file named
// after it (DownloadStep.cpp, VerifySignatureStep.cpp, LaunchStep.cpp), and what a step
// works with (a session, a process) belongs to the step while it runs, not to the model.
// Always owned by a std::shared_ptr, which create() makes: a run holds the model strongly
// until the run ends, progress updates only weakly.
class InstallerViewModel : public QObject, public std::enable_shared_from_this<InstallerViewModel> {
    Q_OBJECT

    struct Owned {}; // only create() can make one

public:
    static std::shared_ptr<InstallerViewModel> create(InstallerEnvironment environment);
    InstallerViewModel(Owned, InstallerEnvironment environment);
    ~InstallerViewModel() override;

    const InstallPhase &phase() const { return currentPhase; }

    // Sets downloading at 0 and queues a complete run; returns before the run's first step.
    // While a run is active a further call does nothing: the run owns the phase and the
    // package file until it ends.
    void start();

    bool isRunActive() const { return runActive; }

    // What the download service is given for its progress reports, on its own thread: posts
    // each fraction to the GUI thread, where it sets downloading at that fraction, unless the
    // model no longer exists. Neither throttled nor deduplicated.
    static std::function<void(double)> progressPosting(std::weak_ptr<InstallerViewModel> model);

signals:
    // Emitted on every assignment to the phase, also when the new value equals the old one.
    void phaseChanged();
    // A proxy asks for a login that only the user can give; the phase stays as it is. Answered
    // through `answer`, at most once; letting go of it unanswered declines.
    void proxyLoginRequested(const ProxyLoginRequest &request, std::shared_ptr<ProxyLoginAnswer> answer);

private:
    void setPhase(InstallPhase phase);
    static RunTask run(std::shared_ptr<InstallerViewModel> self);

    // Suspends the run until the download has ended; yields the stored package's location, or
    // the proxy's request for a login that only the user can give, or throws.
    using DownloadResult = std::variant<QString, ProxyLoginRequired>;
    StepAwaiter<DownloadSession, DownloadOutcome, DownloadResult> download(ProxyLogins proxyLogins,
                                                                           std::optional<ProxyWays> ways);

    // Suspends the run while the user is asked for a proxy's login (proxyLoginRequested); yields
    // the login, or none when the user declines or nobody answers.
    struct ProxyLoginQuestion {
        InstallerViewModel &model;
        ProxyLoginRequest request;
        std::shared_ptr<OneShotResume<std::optional<ProxyLogin>>::Slot> answer =
            std::make_shared<OneShotResume<std::optional<ProxyLogin>>::Slot>();

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> run);
        std::optional<ProxyLogin> await_resume() { return std::move(*answer->value); }
    };
    // Suspends the run until the checker has judged the package; throws when it is not
    // acceptable, after deleting it.
    StepAwaiter<SignatureCheckerProcess, CheckerOutcome, void> verifySignature(const QString &package);
    // Asks the system to open the package with its installer; throws when it says no.
    void launch(const QString &package);

    InstallPhase currentPhase;
    const InstallerEnvironment environment;
    bool runActive = false;
};
