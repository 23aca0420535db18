#pragma once

#include "shared/GuiThread.h"

#include <coroutine>
#include <exception>

// A coroutine bound to the GUI thread that nobody awaits or cancels. Its body does not start
// inside the call that creates it: the first step is posted and runs in a later turn of the
// GUI thread's event loop. The frame frees itself when the body ends. The body must catch
// everything itself.
struct RunTask {
    struct promise_type {
        struct PostedStart {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) const
            {
                postToGuiThread([handle] { handle.resume(); });
            }
            void await_resume() const noexcept {}
        };

        RunTask get_return_object() noexcept { return {}; }
        PostedStart initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};
