#include "workflow/InstallerViewModel.h"

#include "download/DownloadSession.h"
#include "shared/InstallerError.h"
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
            // Until the package is stored: whenever a proxy wants a login that only the user can
            // give, the user is asked and the next attempt continues what the last one kept, the
            // way the first attempt settled.
            ProxyLogins proxyLogins;
            std::optional<ProxyWays> ways;
            DownloadResult downloaded = co_await self->download(proxyLogins, ways);
            while (const auto *required = std::get_if<ProxyLoginRequired>(&downloaded)) {
                proxyLogins = required->logins;
                ways = required->ways;
                // Named: awaited as a temporary here, the code GCC 12 makes corrupts the heap
                // (the proxy tests abort in malloc).
                ProxyLoginQuestion question{*self, required->request};
                proxyLogins.user = co_await question;
                proxyLogins.userFor = required->request.proxy;
                if (!proxyLogins.user)
                    throw InstallerError::downloadFailed(required->declined);
                downloaded = co_await self->download(proxyLogins, ways);
            }
            const QString package = std::get<QString>(downloaded);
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
