/*
 * Opens the view model's private download state, phase setter and progress callback to tests; a
 * download counts as held while either its session or its delegate remains.
 */
#pragma once

#include "workflow/InstallerViewModel.h"

// Looks at what the view model keeps private.
struct InstallerViewModelProbe {
    static bool holdsDownload(const InstallerViewModel &model)
    {
        return model.downloadSession != nullptr || model.downloadDelegate != nullptr;
    }
    static void setPhase(InstallerViewModel &model, InstallPhase phase) { model.setPhase(std::move(phase)); }
    static std::function<void(double)> progressCallback(InstallerViewModel &model) { return model.progressCallback(); }
};
