// The launch step of the run: the last one, on the GUI thread.

#include "shared/InstallerError.h"
#include "workflow/InstallerViewModel.h"
#include "workflow/UserFacingDescription.h"

#include <QUrl>

void InstallerViewModel::launch(const QString &package)
{
    if (!environment.openPackage(QUrl::fromLocalFile(package)))
        throw InstallerError::launchFailed(launchRefusedText());
}
