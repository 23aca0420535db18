#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

// Posts work to the GUI thread from any thread. Work posted here runs first in, first out,
// which is what keeps every progress update of a download ahead of the run's resumption.
// Once the application object is gone (the user quit during a download) the work is dropped.
template <typename Work> void postToGuiThread(Work &&work)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::forward<Work>(work), Qt::QueuedConnection);
}
