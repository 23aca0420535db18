/*
 * Fills an environment from build-time settings and the desktop's URL opener; the run later calls
 * the two stored functions when it needs them.
 */
#include "workflow/InstallerEnvironment.h"

#include "BuildSettings.h"
#include "download/PackageDownloadURL.h"

#include <QDesktopServices>

InstallerEnvironment InstallerEnvironment::platform()
{
    InstallerEnvironment environment;
    // Stores the function, not its result, so each download attempt asks for the location anew.
    environment.downloadLocation = packageDownloadURL;
    environment.session.extraCaCertificates = QString::fromUtf8(buildSettings::extraCaCertificates);
    environment.signatureChecker = QString::fromUtf8(buildSettings::signatureChecker);
    environment.signatureCheckTimeLimit = std::chrono::seconds(buildSettings::signatureCheckTimeLimit);
    environment.expectedTeamID = QString::fromUtf8(buildSettings::expectedTeamID);
    environment.openPackage = [](const QUrl &package) { return QDesktopServices::openUrl(package); };
    return environment;
}
