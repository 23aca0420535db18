// The download step of the run: members of InstallerViewModel that only the run uses.

#include "download/DownloadProgressDelegate.h"
#include "download/DownloadSession.h"
#include "shared/GuiThread.h"
#include "workflow/InstallerViewModel.h"

#include <QThread>

#include <chrono>

std::function<void(double)> InstallerViewModel::progressPosting(std::weak_ptr<InstallerViewModel> model)
{
    return [model = std::move(model)](double fraction) {
        postToGuiThread([model, fraction] {
            if (const auto self = model.lock())
                self->setPhase(InstallPhase::downloading(fraction));
        });
    };
}

AskForProxyLogin InstallerViewModel::proxyLoginAsking(std::weak_ptr<InstallerViewModel> model)
{
    return [model = std::move(model)](const ProxyLoginRequest &request) {
        auto answer = std::make_shared<ProxyLoginAnswer>();
        std::future<std::optional<ProxyLogin>> answered = answer->future();
        postToGuiThread([model, request, answer = std::move(answer)]() mutable {
            if (const auto self = model.lock())
                emit self->proxyLoginRequested(request, std::move(answer));
        });
        // A quitting program does not wait for an answer that will not come.
        while (answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (QThread::currentThread()->isInterruptionRequested())
                return std::optional<ProxyLogin>();
        return answered.get();
    };
}

// Begins on the GUI thread while the run is suspending; ends there when it resumes, after the
// session has been dropped, whatever the outcome. Releasing the session cancels nothing: by
// then the transfer is over, and its thread lets go of the delegate after its one outcome.
StepAwaiter<DownloadSession, DownloadOutcome, QString> InstallerViewModel::download()
{
    return {[model = weak_from_this(), this](OneShotResume<DownloadOutcome> resume) {
                auto delegate = std::make_shared<DownloadProgressDelegate>(
                    progressPosting(model),
                    [resume = std::move(resume)](DownloadOutcome outcome) { resume(std::move(outcome)); });
                DownloadSessionConfiguration configuration = environment.session;
                configuration.askForProxyLogin = proxyLoginAsking(model);
                auto session = std::make_unique<DownloadSession>(std::move(configuration), std::move(delegate));
                session->startDownloadTask(environment.downloadLocation());
                return session;
            },
            [](DownloadOutcome outcome) {
                if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
                    std::rethrow_exception(*error);
                return std::get<QString>(std::move(outcome));
            }};
}
