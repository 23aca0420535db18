// One whole run of the program's workflow against a local server: the real download code on
// its own thread, progress posted to the main thread, a stand-in checker, no window.
// Prints: seconds-for-the-run bytes peak-resident-KiB
//   download_run URL CA_PEM TARGET_FOLDER CHECKER TEAM_ID
#include "ProcessSetup.h"
#include "workflow/InstallerViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    prepareProcess();
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: download_run URL CA_PEM TARGET_FOLDER CHECKER TEAM_ID\n");
        return 2;
    }
    InstallerEnvironment environment;
    environment.downloadLocation = [url = QUrl(arguments[1])] { return url; };
    environment.session.extraCaCertificates = arguments[2];
    environment.session.downloadFolders = [folder = arguments[3]] { return QStringList{folder}; };
    environment.signatureChecker = arguments[4];
    environment.signatureCheckTimeLimit = std::chrono::minutes(5);
    environment.expectedTeamID = arguments[5];
    QString stored;
    environment.openPackage = [&stored](const QUrl &package) {
        stored = package.toLocalFile();
        return true;
    };

    auto model = InstallerViewModel::create(environment);
    QElapsedTimer clock;
    QObject::connect(model.get(), &InstallerViewModel::phaseChanged, &application, [&] {
        if (!model->isRunActive())
            QCoreApplication::exit(model->phase().is<InstallPhase::Done>() ? 0 : 1);
    });
    clock.start();
    model->start();
    const int status = QCoreApplication::exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (status != 0) {
        std::fprintf(stderr, "run failed: %s\n", qPrintable(describe(model->phase())));
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The peak resident size in KiB: Linux counts ru_maxrss in KiB, macOS in bytes.
#ifdef Q_OS_MACOS
    const long peakKiB = long(usage.ru_maxrss / 1024);
#else
    const long peakKiB = long(usage.ru_maxrss);
#endif
    std::printf("%.3f %lld %ld\n", seconds, static_cast<long long>(QFileInfo(stored).size()), peakKiB);
    return 0;
}
