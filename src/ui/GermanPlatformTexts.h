#pragma once

class QCoreApplication;

// Installs Qt's own German translations, compiled into the program, so that the texts of Qt's
// errors (network, files, child processes) reach the user in German like everything else the
// window shows, whatever Qt installation the program finds. Returns whether they loaded.
bool installGermanPlatformTexts(QCoreApplication &application);
