#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>

#include <cstdio>
#include <ctime>

// Prints the CLOCK_MONOTONIC time, in nanoseconds, at which the first frame of the first
// window has been painted and flushed, then quits. The launcher notes the same clock before it
// starts the process, so the difference is the time from process start to the first frame.
class FirstFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!seen && event->type() == QEvent::Paint && widget && widget->isWindow()) {
            seen = true;
            // Queued: runs once this paint and its flush to the screen are over.
            QMetaObject::invokeMethod(
                this,
                [] {
                    timespec now{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool seen = false;
};
