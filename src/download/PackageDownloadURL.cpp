/*
 * Parses the built-in address once, in a static local that C++ initialises thread-safely, and
 * aborts when it has no scheme.
 */
#include "download/PackageDownloadURL.h"

#include "BuildSettings.h"

const QUrl &packageDownloadURL()
{
    static const QUrl url = [] {
        QUrl parsed(QString::fromUtf8(buildSettings::packageDownloadURL), QUrl::StrictMode);
        if (!parsed.isValid() || parsed.isRelative())
            qFatal("PACKAGE_DOWNLOAD_URL does not parse as a URL: %s", buildSettings::packageDownloadURL);
        return parsed;
    }();
    return url;
}
