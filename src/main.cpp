/*
 * Starts the program: process settings precede the QApplication, application settings follow it,
 * then window and event loop.
 */
#include "ProcessSetup.h"
#include "ui/TervinolaInstallHelperApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareProcess();
    QApplication application(argc, argv);
    prepareApplication(application);
    TervinolaInstallHelperApp app(InstallerEnvironment::platform());
    app.showWindow();
    QApplication::exec();
    return 0;
}
