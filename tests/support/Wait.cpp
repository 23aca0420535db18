/*
 * Spins the calling thread's event loop between looks at the condition and reports a timeout as a
 * test failure at the caller's line.
 */
#include "Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout, const QString &what,
               std::source_location where)
{
    const QDeadlineTimer deadline(timeout);
    QTimer wake; // the loop sleeps until an event comes; this one comes every 10 ms
    wake.start(10);
    // The condition is looked at before the deadline, so one that already holds passes even with a
    // timeout of zero.
    while (!condition()) {
        if (deadline.hasExpired()) {
            QTest::qFail(
                qPrintable(QStringLiteral("timed out after %1 ms waiting for %2").arg(timeout.count()).arg(what)),
                where.file_name(), int(where.line()));
            return false;
        }
        // This blocks without a limit of its own; the timer above ends it, so the deadline is
        // still seen when nothing else happens.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // processEvents() leaves deleteLater() objects alone when no event loop is running, so
        // they are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
