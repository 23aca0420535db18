#pragma once

#include <QString>

// What a file-system error number means, in German on every platform. Qt's own German texts
// serve for the few numbers Qt translates; every other number the download can meet has a text
// of its own here, since macOS's C library speaks only English.
QString fileSystemErrorText(int errorNumber);
