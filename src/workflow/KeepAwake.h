#pragma once

#include <QString>

#include <memory>

// While it exists, the system treats the program as doing work the user is waiting for: on
// macOS no App Nap (which would throttle the download's timers and network while the window
// is hidden) and no idle sleep. Elsewhere it does nothing. Made and dropped on one thread.
class KeepAwake {
public:
    explicit KeepAwake(const QString &reason);
    ~KeepAwake();

    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

private:
    struct Activity;
    std::unique_ptr<Activity> activity;
};
