#include "ui/TervinolaInstallHelperApp.h"

#include "ui/ContentView.h"
#include "workflow/InstallerViewModel.h"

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
