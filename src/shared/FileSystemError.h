#pragma once

#include <QString>

// What a file-system error number means, in German on every platform. Qt's own German texts
// serve for the few numbers Qt translates; every other number the download and the checker can
// meet has a text of its own here, since macOS's C library speaks only English.
QString fileSystemErrorText(int errorNumber);

// Whether the platform asks the user before a program may use the Downloads folder (macOS's
// Files and Folders privacy), so that a refusal there can be mended in its settings.
#ifdef Q_OS_MACOS
inline constexpr bool platformGuardsUserFolders = true;
#else
inline constexpr bool platformGuardsUserFolders = false;
#endif

// `what` (with %1 for the file or folder) followed by the error's German text; where the
// platform guards user folders, a refusal points to the setting that allows it.
QString folderFailureText(const QString &what, const QString &path, int errorNumber,
                          bool guardedFolders = platformGuardsUserFolders);
