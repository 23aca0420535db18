#pragma once

#include "download/DownloadSession.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

// Where a run meets the outside world. The platform's environment is fixed at build time;
// tests point the same real code at a local server, stand-in checkers and a recording opener.
struct InstallerEnvironment {
    std::function<QUrl()> downloadLocation;
    // Where the package goes (its Downloads folders) and how it is fetched.
    DownloadSessionConfiguration session;
    QString signatureChecker;
    // After this long a checker that has not answered is stopped and the run fails.
    std::chrono::milliseconds signatureCheckTimeLimit{};
    QString expectedTeamID;
    // Asks the system to open the package with its registered application; true when it did.
    std::function<bool(const QUrl &package)> openPackage;

    static InstallerEnvironment platform();
};
