#include "ui/TervinolaInstallHelperApp.h"

#include "ui/ContentView.h"
#include "ui/GermanPlatformTexts.h"
#include "workflow/InstallerViewModel.h"

#include <QApplication>
#include <QIcon>
#include <QNetworkProxyFactory>

void prepareProcess()
{
    // Qt's HTTP thread posts one event per received piece of the package to the download
    // thread. Qt's own event loop wakes a thread once for a burst of posted events, the GLib
    // loop once for each; on loopback that alone cost a third of the download's throughput.
    // macOS has no GLib loop, so this makes Linux behave like the target.
    qputenv("QT_NO_GLIB", "1");
}

namespace {

// Title bars, task bars and switchers show at most 128 pixels. macOS shows no window icons:
// the Dock, the Finder and the switcher take the bundle's icon set, which setting an icon here
// would replace with a smaller copy.
void setWindowIcon()
{
#ifndef Q_OS_MACOS
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icon/icon_%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
#endif
}

} // namespace

void prepareApplication(QApplication &application)
{
    QApplication::setApplicationName(QStringLiteral("TervinolaInstallHelper"));
    setWindowIcon();
    installGermanPlatformTexts(application);
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

TervinolaInstallHelperApp::TervinolaInstallHelperApp() = default;

TervinolaInstallHelperApp::~TervinolaInstallHelperApp() = default;

void TervinolaInstallHelperApp::showWindow()
{
    if (!viewModel)
        viewModel = std::make_shared<InstallerViewModel>();
    content = std::make_unique<ContentView>(viewModel);
    QObject::connect(content.get(), &ContentView::appeared, content.get(), [model = viewModel] { model->start(); });
    content->show();
}
