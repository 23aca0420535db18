// The signature step of the run: members of InstallerViewModel that only the run uses.

#include "shared/InstallerError.h"
#include "verification/SignatureChecker.h"
#include "workflow/InstallerViewModel.h"

#include <QFile>

StepAwaiter<CheckerOutcome, void> InstallerViewModel::verifySignature(const QString &package)
{
    return {[this, package](OneShotResume<CheckerOutcome> resume) {
                signatureCheck = std::make_unique<SignatureCheckerProcess>(
                    environment.signatureChecker, package,
                    [resume = std::move(resume)](CheckerOutcome outcome) { resume(std::move(outcome)); });
            },
            [this, package](CheckerOutcome outcome) { endSignatureCheck(package, std::move(outcome)); }};
}

// On the GUI thread, when the run resumes with the checker's outcome.
void InstallerViewModel::endSignatureCheck(const QString &package, CheckerOutcome outcome)
{
    signatureCheck.reset();
    if (const auto *error = std::get_if<PlatformError>(&outcome))
        throw *error; // the checker never ran: the package stays, unjudged
    const auto &report = std::get<CheckerReport>(outcome);
    if (const std::optional<QString> rejection = rejectionOf(report, environment.expectedTeamID)) {
        QFile::remove(package); // a refused package must not stay to be opened by hand
        throw InstallerError::verificationFailed(*rejection);
    }
}
