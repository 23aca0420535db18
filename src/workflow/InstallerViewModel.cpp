#include "workflow/InstallerViewModel.h"

#include "download/DownloadSession.h"
#include "workflow/KeepAwake.h"
#include "workflow/UserFacingDescription.h"

std::shared_ptr<InstallerViewModel> InstallerViewModel::create(InstallerEnvironment environment)
{
    return std::make_shared<InstallerViewModel>(Owned{}, std::move(environment));
}

InstallerViewModel::InstallerViewModel(Owned, InstallerEnvironment environment) : environment(std::move(environment)) {}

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
            self->launch(package);
            last = InstallPhase::done();
        } catch (...) {
            last = InstallPhase::failed(userFacingDescription(std::current_exception()));
        }
    }
    // Over before the last phase is shown, so whoever reacts to it may start the next run.
    self->runActive = false;
    self->setPhase(std::move(last));
}
