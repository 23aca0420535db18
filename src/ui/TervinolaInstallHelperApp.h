#pragma once

#include "workflow/InstallerEnvironment.h"

#include <memory>
#include <optional>

class ContentView;
class InstallerViewModel;
class QApplication;

// Process-wide settings of the application: its name and Qt's German texts. The window icon
// follows the window's first frame.
void prepareApplication(QApplication &application);

// The application: owns the one view model for the life of the process and the one window,
// whose content starts the workflow when it appears. Its environment comes from main: the
// platform's for the program, a local one for tests.
class TervinolaInstallHelperApp {
public:
    explicit TervinolaInstallHelperApp(InstallerEnvironment environment);
    ~TervinolaInstallHelperApp();

    // Builds the window's content (creating the view model the first time) and shows it.
    void showWindow();

    ContentView *window() const { return content.get(); }
    const std::shared_ptr<InstallerViewModel> &installerViewModel() const { return viewModel; }

private:
    std::optional<InstallerEnvironment> environment; // handed to the view model when it is made
    std::shared_ptr<InstallerViewModel> viewModel;
    std::unique_ptr<ContentView> content;
};
