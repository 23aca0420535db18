#include "download/SessionThread.h"

#include "download/DownloadLimits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

void startOnItsOwnThread(QObject *task, const char *name)
{
    auto *thread = new QThread;
    thread->setObjectName(QString::fromLatin1(name));
    task->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, task, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // A program that quits mid-download ends the transfer as a kill would (the partial and its
    // facts stay for the next run), but its thread is over before the application winds down:
    // left running, it touched the application while it was being destroyed and crashed the
    // program at its end.
    if (const QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, thread, [thread] {
            thread->quit();
            // A thread that reads a stored package from a hung volume is not waited for longer.
            thread->wait(QDeadlineTimer(downloadLimit::sessionEnd));
        });
    thread->start();
}
