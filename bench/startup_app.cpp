// The program's own start-up, as main() does it, reporting its first frame.
#include "FirstFrame.h"
#include "ProcessSetup.h"
#include "ui/TervinolaInstallHelperApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    prepareProcess();
    QApplication application(argc, argv);
    FirstFrame firstFrame;
    application.installEventFilter(&firstFrame);
    prepareApplication(application);
    TervinolaInstallHelperApp app(InstallerEnvironment::platform());
    app.showWindow();
    return QApplication::exec();
}
