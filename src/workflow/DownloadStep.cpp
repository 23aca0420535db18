// The download step of the run: members of InstallerViewModel that only the run uses.

#include "download/DownloadProgressDelegate.h"
#include "download/DownloadSession.h"
#include "shared/GuiThread.h"
#include "workflow/InstallerViewModel.h"

std::function<void(double)> InstallerViewModel::progressPosting(std::weak_ptr<InstallerViewModel> model)
{
    return [model = std::move(model)](double fraction) {
        postToGuiThread([model, fraction] {
            if (const auto self = model.lock())
                self->setPhase(InstallPhase::downloading(fraction));
        });
    };
}

void InstallerViewModel::ProxyLoginQuestion::await_suspend(std::coroutine_handle<> run)
{
    OneShotResume<std::optional<ProxyLogin>> resume(run, answer);
    emit model.proxyLoginRequested(
        request,
        std::make_shared<ProxyLoginAnswer>([resume](std::optional<ProxyLogin> login) { resume(std::move(login)); }));
}

// Begins on the GUI thread while the run is suspending; ends there when it resumes, after the
// session has been dropped, whatever the outcome. Releasing the session cancels nothing: by
// then the transfer is over, and its thread lets go of the delegate after its one outcome.
StepAwaiter<DownloadSession, DownloadOutcome, InstallerViewModel::DownloadResult>
InstallerViewModel::download(ProxyLogins proxyLogins, std::optional<ProxyWays> ways)
{
    return {[model = weak_from_this(), proxyLogins = std::move(proxyLogins), ways = std::move(ways),
             this](OneShotResume<DownloadOutcome> resume) {
                auto delegate = std::make_shared<DownloadProgressDelegate>(
                    progressPosting(model),
                    [resume = std::move(resume)](DownloadOutcome outcome) { resume(std::move(outcome)); });
                DownloadSessionConfiguration configuration = environment.session;
                configuration.proxyLogins = proxyLogins;
                configuration.proxyWays = ways;
                auto session = std::make_unique<DownloadSession>(std::move(configuration), std::move(delegate));
                session->startDownloadTask(environment.downloadLocation());
                return session;
            },
            [](DownloadOutcome outcome) -> DownloadResult {
                if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
                    std::rethrow_exception(*error);
                if (auto *required = std::get_if<ProxyLoginRequired>(&outcome))
                    return std::move(*required);
                return std::get<QString>(std::move(outcome));
            }};
}
