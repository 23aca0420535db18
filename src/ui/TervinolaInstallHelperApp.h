#pragma once

#include <memory>

class ContentView;
class InstallerViewModel;
class QApplication;

// Process-wide settings that must be made before the QApplication exists.
void prepareProcess();

// Process-wide settings of the application: its name and icon, Qt's German texts, the
// system's proxy settings for the download.
void prepareApplication(QApplication &application);

// The application: owns the one view model for the life of the process and the one window,
// whose content starts the workflow when it appears.
class TervinolaInstallHelperApp {
public:
    TervinolaInstallHelperApp();
    ~TervinolaInstallHelperApp();

    // Builds the window's content (creating the view model the first time) and shows it.
    void showWindow();

    ContentView *window() const { return content.get(); }
    const std::shared_ptr<InstallerViewModel> &installerViewModel() const { return viewModel; }

private:
    std::shared_ptr<InstallerViewModel> viewModel;
    std::unique_ptr<ContentView> content;
};
