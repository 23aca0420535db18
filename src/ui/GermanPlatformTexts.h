#pragma once

class QCoreApplication;

// Installs Qt's own German translations, so that the texts of Qt's errors (network, files,
// child processes) reach the user in German like everything else the window shows.
// Returns whether they were found.
bool installGermanPlatformTexts(QCoreApplication &application);
