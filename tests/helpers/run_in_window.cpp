// The program's window and workflow in a process of its own, pointed at a test server, for
// tests that must end or kill a whole process. Set up as main() sets up the program, with a
// local environment in place of the platform's.
//   run_in_window URL DOWNLOADS_FOLDER CHECKER [--close-at-once | --close-when-verifying |
//                                               --close-when-downloading | --close-when-ended |
//                                               --close-when-asked | --close-after-a-second]
//                                              [--silence-limit=SECONDS]
// Exits with what the event loop returns. With --close-at-once it closes the window as soon as
// the run has begun, while the download is still being set up; with --close-when-verifying a
// moment after the signature check has begun; with --close-when-downloading once the first
// part of the package has arrived; with --close-when-ended when the run has ended, after
// printing its last phase; with --close-when-asked a moment after a proxy's login prompt has
// opened in front of the window; with --close-after-a-second a second after the window opened.
// --silence-limit sets the time without data the download waits.

#include "ProcessSetup.h"
#include "TestEnvironment.h"
#include "shared/InstallPhase.h"
#include "ui/ContentView.h"
#include "ui/TervinolaInstallHelperApp.h"
#include "workflow/InstallerViewModel.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    prepareProcess();
    QApplication application(argc, argv);
    prepareApplication(application);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return 2;

    InstallerEnvironment environment = localEnvironment(QUrl(arguments[1]), arguments[2], arguments[3]);
    for (const QString &argument : arguments)
        if (argument.startsWith(QStringLiteral("--silence-limit=")))
            environment.session.transferTimeout = std::chrono::seconds(argument.section(u'=', 1).toInt());
    TervinolaInstallHelperApp app(environment);
    app.showWindow();
    const std::shared_ptr<InstallerViewModel> &model = app.installerViewModel();
    ContentView *view = app.window();
    const bool closeWhenVerifying = arguments.contains(QStringLiteral("--close-when-verifying"));
    const bool closeWhenDownloading = arguments.contains(QStringLiteral("--close-when-downloading"));
    const bool closeWhenEnded = arguments.contains(QStringLiteral("--close-when-ended"));
    const bool closeAtOnce = arguments.contains(QStringLiteral("--close-at-once"));
    if (arguments.contains(QStringLiteral("--close-after-a-second")))
        QTimer::singleShot(1000, view, &QWidget::close);
    if (arguments.contains(QStringLiteral("--close-when-asked")))
        QObject::connect(model.get(), &InstallerViewModel::proxyLoginRequested, view,
                         [view] { QTimer::singleShot(300, view, &QWidget::close); });
    QObject::connect(model.get(), &InstallerViewModel::phaseChanged, view, [&] {
        const InstallPhase &phase = model->phase();
        const auto *downloading = phase.as<InstallPhase::Downloading>();
        if (closeAtOnce && downloading && downloading->progress == 0) // after the run's first step
            QTimer::singleShot(0, view, &QWidget::close);
        if ((closeWhenVerifying && phase.is<InstallPhase::Verifying>())
            || (closeWhenDownloading && downloading && downloading->progress > 0.2))
            QTimer::singleShot(300, view, &QWidget::close);
        if (closeWhenEnded && !model->isRunActive()) {
            std::printf("%s\n", qPrintable(describe(phase)));
            std::fflush(stdout);
            view->close();
        }
    });
    return QApplication::exec();
}
