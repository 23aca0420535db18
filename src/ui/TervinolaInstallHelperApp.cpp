#include "ui/TervinolaInstallHelperApp.h"

#include "ui/ContentView.h"
#include "ui/GermanPlatformTexts.h"
#include "workflow/InstallerViewModel.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>

namespace {

// Sets the program's icon once `window` has shown its first frame: decoding its images loads
// Qt's image-format plug-ins, a part of the start-up (bench/startup.sh measures it) that the
// window need not wait for. Title bars, task bars and switchers show at most 128
// pixels. macOS shows no window icons: the Dock, the Finder and the switcher take the bundle's
// icon set, which setting an icon here would replace with a smaller copy.
class IconAfterFirstFrame : public QObject {
public:
    explicit IconAfterFirstFrame(QWidget &window) : QObject(&window) { window.installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, &IconAfterFirstFrame::setIcon, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void setIcon()
    {
        QIcon icon;
        for (int size : {16, 24, 32, 48, 64, 128})
            icon.addFile(QStringLiteral(":/icon/icon_%1.png").arg(size), QSize(size, size));
        QApplication::setWindowIcon(icon);
        deleteLater();
    }
};

} // namespace

void prepareApplication(QApplication &application)
{
    QApplication::setApplicationName(QStringLiteral("TervinolaInstallHelper"));
    installGermanPlatformTexts(application);
}

TervinolaInstallHelperApp::TervinolaInstallHelperApp(InstallerEnvironment environment)
    : environment(std::move(environment))
{
}

TervinolaInstallHelperApp::~TervinolaInstallHelperApp() = default;

void TervinolaInstallHelperApp::showWindow()
{
    if (!viewModel) {
        viewModel = InstallerViewModel::create(std::move(*environment));
        environment.reset();
    }
    content = std::make_unique<ContentView>(viewModel);
#ifndef Q_OS_MACOS
    new IconAfterFirstFrame(*content);
#endif
    QObject::connect(content.get(), &ContentView::appeared, content.get(), [model = viewModel] { model->start(); });
    content->show();
}
