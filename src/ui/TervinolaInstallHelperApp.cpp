#include "ui/TervinolaInstallHelperApp.h"

#include "ui/ContentView.h"
#include "ui/GermanPlatformTexts.h"
#include "workflow/InstallerViewModel.h"

#include <QApplication>
#include <QIcon>
#include <QNetworkProxyFactory>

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

TervinolaInstallHelperApp::TervinolaInstallHelperApp(InstallerEnvironment environment)
    : environment(std::move(environment))
{
}

TervinolaInstallHelperApp::~TervinolaInstallHelperApp() = default;

void TervinolaInstallHelperApp::showWindow()
{
    if (!viewModel)
        viewModel = InstallerViewModel::create(environment);
    content = std::make_unique<ContentView>(viewModel);
    QObject::connect(content.get(), &ContentView::appeared, content.get(), [model = viewModel] { model->start(); });
    content->show();
}
