#pragma once

#include <QUrl>

// The program-wide download location, fixed at build time. Built once, on first use; a
// location that does not parse is a build fault and stops the program here.
const QUrl &packageDownloadURL();
