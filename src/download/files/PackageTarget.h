#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The fixed name under which the package is stored.
inline constexpr char packageFileName[] = "zandorup_client.pkg";

// Lists the user's Downloads folders, first choice first; possibly none.
using DownloadFolders = std::function<QStringList()>;

// The platform's listing.
QStringList platformDownloadFolders();

// Where one run stores the package and lets its body arrive. Decided once, before any request,
// so that no byte is fetched for a place that cannot take it.
struct PackagePlace {
    QString target;        // the folder followed by the fixed file name
    QString partialFolder; // beside the target whenever it can be, so that placing is a rename
};

// The first Downloads folder, made (for the user alone) when it is listed but missing, as a
// browser does; the body arrives beside the package there. Without a listed folder the package
// goes to the temporary folder and its body to the program's private folder inside it. None,
// with a German `error` naming the folder, when the place cannot be had.
std::optional<PackagePlace> choosePackagePlace(const QStringList &downloadFolders, QString *error);

// The program's own folder on a local volume, `TervinolaInstallHelper-<uid>` in the temporary
// folder, created when absent; accepted only as a real folder of this user's closed to all
// others. Empty, with a German `error`, when it cannot be had safely.
QString privateFolder(QString *error);
