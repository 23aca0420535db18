#pragma once

#include "download/DownloadOutcome.h"
#include "shared/InstallPhase.h"
#include "verification/SignatureChecker.h"
#include "workflow/InstallerEnvironment.h"
#include "workflow/RunTask.h"
#include "workflow/StepAwaiter.h"

#include <QObject>

#include <memory>

class DownloadProgressDelegate;
class DownloadSession;
class SignatureCheckerProcess;

// Holds the state of the installation workflow and runs it: download, check the signature,
// hand the package to the system installer. Lives on the GUI thread and is touched only
// there; other threads reach it by posting. The run gives the GUI thread back while the
// package downloads and while the checker judges it. Each step's members are defined in a
// file named after the step (DownloadStep.cpp, VerifySignatureStep.cpp). Always owned by a
// std::shared_ptr: a run holds it strongly until the run ends, progress updates only weakly.
class InstallerViewModel : public QObject, public std::enable_shared_from_this<InstallerViewModel> {
    Q_OBJECT

public:
    explicit InstallerViewModel(InstallerEnvironment environment = InstallerEnvironment::platform());
    ~InstallerViewModel() override;

    const InstallPhase &phase() const { return currentPhase; }

    // Sets downloading at 0 and queues a complete run; returns before the run's first step.
    // While a run is active a further call does nothing: the run owns the phase, the download
    // fields and the package file until it ends.
    void start();

    bool isRunActive() const { return runActive; }

signals:
    // Emitted on every assignment to the phase, also when the new value equals the old one.
    void phaseChanged();

private:
    friend struct InstallerViewModelProbe; // tests look at the download fields through it

    void setPhase(InstallPhase phase);
    static RunTask run(std::shared_ptr<InstallerViewModel> self);

    // Suspends the run until the package is stored; yields its location or throws.
    StepAwaiter<DownloadOutcome, QString> download();
    void beginDownload(OneShotResume<DownloadOutcome> resume);
    // For the session's thread: posts each fraction to the GUI thread, reaching the model
    // only if it still exists.
    std::function<void(double)> progressCallback();
    QString endDownload(DownloadOutcome outcome);

    // Suspends the run until the checker has judged the package; throws when it is not
    // acceptable, after deleting it.
    StepAwaiter<CheckerOutcome, void> verifySignature(const QString &package);
    void endSignatureCheck(const QString &package, CheckerOutcome outcome);

    InstallPhase currentPhase;
    std::unique_ptr<DownloadSession> downloadSession;
    std::shared_ptr<DownloadProgressDelegate> downloadDelegate;
    std::unique_ptr<SignatureCheckerProcess> signatureCheck; // while the checker runs
    const InstallerEnvironment environment;
    bool runActive = false;
};
