#include "ui/GermanPlatformTexts.h"
#include "ui/TervinolaInstallHelperApp.h"

#include <QApplication>
#include <QNetworkProxyFactory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TervinolaInstallHelper"));
    installGermanPlatformTexts(application);
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    TervinolaInstallHelperApp app;
    app.showWindow();
    QApplication::exec();
    return 0;
}
