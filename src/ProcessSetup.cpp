#include "ProcessSetup.h"

#include <QByteArray>
#include <QtGlobal>

void prepareProcess()
{
    // The download posts a report to the window's thread for every piece of the package. Qt's
    // own event loop wakes a thread once for a burst of posted events, the GLib loop once for
    // each; macOS has no GLib loop, so this makes Linux behave like the target.
    qputenv("QT_NO_GLIB", "1");
}
