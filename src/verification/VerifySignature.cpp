// The signature step of the workflow: a member of InstallerViewModel that only the run uses.

#include "verification/SignatureChecker.h"
#include "workflow/InstallerError.h"
#include "workflow/InstallerViewModel.h"

#include <QFile>

void InstallerViewModel::verifySignature(const QString &package)
{
    const CheckerReport report = runSignatureChecker(environment.signatureChecker, package);
    if (const std::optional<QString> rejection = rejectionOf(report, environment.expectedTeamID)) {
        QFile::remove(package); // a refused package must not stay to be opened by hand
        throw InstallerError::verificationFailed(*rejection);
    }
}
