#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <source_location>

// Turns the event loop of the calling (GUI) thread until `condition` holds, looking at it after
// every batch of events and at least every 10 ms, for what changes outside the process (a file,
// a child process). When `timeout` passes first, it fails the running test with "timed out
// after … waiting for <what>" at the caller's line and returns false.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout, const QString &what,
               std::source_location where = std::source_location::current());

// In a test function: waits as above and ends the test function when the wait fails.
#define WAIT_UNTIL(condition, timeout, what)                                                                           \
    do {                                                                                                               \
        if (!waitUntil([&] { return bool(condition); }, timeout, what))                                                \
            return;                                                                                                    \
    } while (false)
