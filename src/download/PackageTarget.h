#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The fixed name under which the package is stored.
inline constexpr char packageFileName[] = "zandorup_client.pkg";

// Lists the user's Downloads folders, first choice first; possibly none.
using DownloadFolders = std::function<QStringList()>;

// The platform's listing.
QStringList platformDownloadFolders();

// The folder the package goes into: the first Downloads folder, or the temporary folder when
// none is listed. The folder is not created when it is missing.
QString packageTargetFolder(const QStringList &downloadFolders);

// The folder followed by the fixed file name.
QString packageTargetPath(const QStringList &downloadFolders);

// The folder the package's body arrives in: the first Downloads folder when it exists, so that
// placing the package is a rename; otherwise a folder of this user's own inside the temporary
// folder (created when absent), never a folder that other users can write to. Empty, with a
// German `error`, when that folder cannot be had safely.
QString partialFolder(const QStringList &downloadFolders, QString *error);
