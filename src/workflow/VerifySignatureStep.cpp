// The signature step of the run: members of InstallerViewModel that only the run uses.

#include "shared/InstallerError.h"
#include "verification/SignatureChecker.h"
#include "workflow/InstallerViewModel.h"

#include <QFile>

// Begins on the GUI thread while the run is suspending: the checker process is the step's
// work, dropped as the run resumes; then the outcome is judged.
StepAwaiter<SignatureCheckerProcess, CheckerOutcome, void> InstallerViewModel::verifySignature(const QString &package)
{
    return {[checker = environment.signatureChecker, limit = environment.signatureCheckTimeLimit,
             package](OneShotResume<CheckerOutcome> resume) {
                return std::make_unique<SignatureCheckerProcess>(
                    checker, package, limit,
                    [resume = std::move(resume)](CheckerOutcome outcome) { resume(std::move(outcome)); });
            },
            [team = environment.expectedTeamID, package](CheckerOutcome outcome) {
                if (const auto *error = std::get_if<PlatformError>(&outcome))
                    throw *error; // the checker did not judge it: the package stays, neither opened nor deleted
                const auto &report = std::get<CheckerReport>(outcome);
                if (const std::optional<QString> rejection = rejectionOf(report, team)) {
                    QFile::remove(package); // a refused package must not stay to be opened by hand
                    throw InstallerError::verificationFailed(*rejection);
                }
            }};
}
