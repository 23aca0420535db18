#pragma once

#include "download/DownloadOutcome.h"
#include "workflow/InstallPhase.h"
#include "workflow/InstallerEnvironment.h"
#include "workflow/OneShotResume.h"
#include "workflow/RunTask.h"

#include <QObject>

#include <memory>

class DownloadProgressDelegate;
class DownloadSession;

// Holds the state of the installation workflow and runs it: download, check the signature,
// hand the package to the system installer. Lives on the GUI thread and is touched only
// there; other threads reach it by posting. Always owned by a std::shared_ptr: a run holds it
// strongly until the run ends, progress updates only weakly.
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
    class DownloadAwaiter;
    friend struct InstallerViewModelProbe; // tests look at the download fields through it

    void setPhase(InstallPhase phase);
    static RunTask run(std::shared_ptr<InstallerViewModel> self);

    // Suspends the run until the package is stored; yields its location or throws.
    DownloadAwaiter download();
    void beginDownload(OneShotResume<DownloadOutcome> resume);
    // For the session's thread: posts each fraction to the GUI thread, reaching the model
    // only if it still exists.
    std::function<void(double)> progressCallback();
    QString endDownload(DownloadOutcome outcome);

    // Blocks until the checker has judged the package; throws when it is not acceptable.
    void verifySignature(const QString &package);

    InstallPhase currentPhase;
    std::unique_ptr<DownloadSession> downloadSession;
    std::shared_ptr<DownloadProgressDelegate> downloadDelegate;
    const InstallerEnvironment environment;
    bool runActive = false;
};

class InstallerViewModel::DownloadAwaiter {
public:
    explicit DownloadAwaiter(InstallerViewModel &model) : model(model) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> run) { model.beginDownload(OneShotResume<DownloadOutcome>(run, slot)); }
    QString await_resume() { return model.endDownload(std::move(*slot->value)); }

private:
    InstallerViewModel &model;
    std::shared_ptr<OneShotResume<DownloadOutcome>::Slot> slot =
        std::make_shared<OneShotResume<DownloadOutcome>::Slot>();
};
