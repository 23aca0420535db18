#pragma once

#include <QString>
#include <QUrl>

// Marks the stored package as a download from `origin`, the way the platform marks what a
// browser downloads: on macOS the quarantine properties of a web download (so that Gatekeeper
// assesses it again when it is opened) and the "where from" that Finder shows; elsewhere the
// freedesktop attribute user.xdg.origin.url. A file system without extended attributes is no
// failure: the package simply goes unmarked. Runs on any thread.
void markAsDownloaded(const QString &package, const QUrl &origin);
