#include "workflow/InstallerViewModel.h"

#include "download/DownloadProgressDelegate.h"
#include "download/DownloadSession.h"
#include "shared/InstallerError.h"
#include "verification/SignatureChecker.h"
#include "workflow/KeepAwake.h"
#include "workflow/UserFacingDescription.h"

InstallerViewModel::InstallerViewModel(InstallerEnvironment environment) : environment(std::move(environment)) {}

InstallerViewModel::~InstallerViewModel() = default;

void InstallerViewModel::setPhase(InstallPhase phase)
{
    currentPhase = std::move(phase);
    emit phaseChanged();
}

void InstallerViewModel::start()
{
    if (runActive)
        return;
    runActive = true;
    setPhase(InstallPhase::downloading(0));
    run(shared_from_this());
}

RunTask InstallerViewModel::run(std::shared_ptr<InstallerViewModel> self)
{
    InstallPhase last;
    {
        // The user waits for the run: no napping and no idle sleep until its last phase.
        const KeepAwake awake(QStringLiteral("Installationspaket laden und prüfen"));
        try {
            const QString package = co_await self->download();
            self->setPhase(InstallPhase::verifying());
            co_await self->verifySignature(package);
            self->setPhase(InstallPhase::launching());
            if (!self->environment.openPackage(QUrl::fromLocalFile(package)))
                throw InstallerError::launchFailed(QStringLiteral("Installer.app konnte nicht gestartet werden."));
            last = InstallPhase::done();
        } catch (...) {
            last = InstallPhase::failed(userFacingDescription(std::current_exception()));
        }
    }
    // Over before the last phase is shown, so whoever reacts to it may start the next run.
    self->runActive = false;
    self->setPhase(std::move(last));
}
