#pragma once

#include "shared/GuiThread.h"

#include <QtGlobal>

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>

// Resumes a suspended coroutine on the GUI thread, from any thread, exactly once, handing it
// a value. The resumption is posted, so a call that comes while the coroutine is still
// finishing its suspension on the GUI thread takes effect right after the suspension.
template <typename Value> class OneShotResume {
public:
    struct Slot {
        std::optional<Value> value; // written and read on the GUI thread only
        std::atomic_bool used{false};
    };

    OneShotResume(std::coroutine_handle<> handle, std::shared_ptr<Slot> slot) : handle_(handle), slot_(std::move(slot))
    {
    }

    void operator()(Value value) const
    {
        const bool alreadyUsed = slot_->used.exchange(true);
        Q_ASSERT_X(!alreadyUsed, "OneShotResume", "resumed twice");
        if (alreadyUsed)
            return;
        postToGuiThread([handle = handle_, slot = slot_, value = std::move(value)]() mutable {
            slot->value = std::move(value);
            handle.resume();
        });
    }

private:
    std::coroutine_handle<> handle_;
    std::shared_ptr<Slot> slot_;
};
