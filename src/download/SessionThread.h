#pragma once

class QObject;

// Gives `task` a thread of its own, named `name`, and starts it: the task is moved there before
// anything else reaches it, and deleted there once the thread has finished (its last call ends
// it with quit()). When the application is about to quit, the thread is ended and waited for,
// within a limit, so that none of its work runs while the application winds down.
void startOnItsOwnThread(QObject *task, const char *name);
