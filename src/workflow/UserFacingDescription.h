#pragma once

#include <QString>

#include <exception>

// The one place that turns an error ending a run into the text the window shows; the prefix
// of each kind of the workflow's own failure is added by InstallerError.
QString userFacingDescription(std::exception_ptr error);

// The workflow's own sentence when the system refuses to open the package.
QString launchRefusedText();
