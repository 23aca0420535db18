// The download step of the run: members of InstallerViewModel that only the run uses.

#include "download/DownloadProgressDelegate.h"
#include "download/DownloadSession.h"
#include "shared/GuiThread.h"
#include "workflow/InstallerViewModel.h"

StepAwaiter<DownloadOutcome, QString> InstallerViewModel::download()
{
    return {[this](OneShotResume<DownloadOutcome> resume) { beginDownload(std::move(resume)); },
            [this](DownloadOutcome outcome) { return endDownload(std::move(outcome)); }};
}

std::function<void(double)> InstallerViewModel::progressCallback()
{
    return [model = weak_from_this()](double fraction) {
        postToGuiThread([model, fraction] {
            if (const auto self = model.lock())
                self->setPhase(InstallPhase::downloading(fraction));
        });
    };
}

// On the GUI thread, while the run is suspending.
void InstallerViewModel::beginDownload(OneShotResume<DownloadOutcome> resume)
{
    auto onFinish = [resume = std::move(resume)](DownloadOutcome outcome) { resume(std::move(outcome)); };

    downloadDelegate = std::make_shared<DownloadProgressDelegate>(progressCallback(), std::move(onFinish));
    DownloadSessionConfiguration configuration = environment.session;
    configuration.downloadFolders = environment.downloadFolders;
    downloadSession = std::make_unique<DownloadSession>(std::move(configuration), downloadDelegate);
    downloadSession->startDownloadTask(environment.downloadLocation());
}

// On the GUI thread, when the run resumes. Drops the session and the delegate whatever the
// outcome; the session's thread lets go of its own references after its last report.
QString InstallerViewModel::endDownload(DownloadOutcome outcome)
{
    downloadSession.reset();
    downloadDelegate.reset();
    if (const auto *error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return std::get<QString>(std::move(outcome));
}
