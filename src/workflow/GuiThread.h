#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

// Posts work to the GUI thread from any thread. Work posted here runs first in, first out,
// which is what keeps every progress update of a download ahead of the run's resumption.
template <typename Work> void postToGuiThread(Work &&work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work), Qt::QueuedConnection);
}
