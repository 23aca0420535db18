#include "ProcessSetup.h"

#include <QByteArray>
#include <QSslSocket>
#include <QtGlobal>

void prepareProcess()
{
    // Qt's HTTP thread posts one event per received piece of the package to the download
    // thread. Qt's own event loop wakes a thread once for a burst of posted events, the GLib
    // loop once for each; on loopback that alone cost a third of the download's throughput.
    // macOS has no GLib loop, so this makes Linux behave like the target.
    qputenv("QT_NO_GLIB", "1");
}

void prepareTls()
{
#ifdef Q_OS_MACOS
    QSslSocket::setActiveBackend(QStringLiteral("securetransport"));
#endif
}
