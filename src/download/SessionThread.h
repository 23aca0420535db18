#pragma once

class QObject;

// Gives `task` a thread of its own, named `name`, and starts it: the task is moved there before
// anything else reaches it, and deleted there once the thread has finished (its last call ends
// it with quit()). The thread ends before the application winds down, as a killed program's
// would.
void startOnItsOwnThread(QObject *task, const char *name);
