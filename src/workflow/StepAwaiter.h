#pragma once

#include "workflow/OneShotResume.h"

#include <coroutine>
#include <functional>
#include <memory>

// What the run awaits for one step that happens away from the GUI thread (the download, the
// signature check). On suspension `begin` starts the step and hands it the run's one-shot
// resume handle; when the run resumes, on the GUI thread, `end` turns the step's outcome into
// the step's result or throws.
template <typename Outcome, typename Result> class StepAwaiter {
public:
    using Begin = std::function<void(OneShotResume<Outcome> resume)>;
    using End = std::function<Result(Outcome outcome)>;

    StepAwaiter(Begin begin, End end) : begin(std::move(begin)), end(std::move(end)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> run) { begin(OneShotResume<Outcome>(run, slot)); }
    Result await_resume() { return end(std::move(*slot->value)); }

private:
    Begin begin;
    End end;
    std::shared_ptr<typename OneShotResume<Outcome>::Slot> slot =
        std::make_shared<typename OneShotResume<Outcome>::Slot>();
};
