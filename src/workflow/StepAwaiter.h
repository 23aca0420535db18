#pragma once

#include "workflow/OneShotResume.h"

#include <coroutine>
#include <functional>
#include <memory>

// What the run awaits for one step that happens away from the GUI thread (the download, the
// signature check). On suspension `begin` starts the step, hands it the run's one-shot resume
// handle and gives back the step's work (a download session, a checker process), which this
// awaiter owns while the step runs: it lives in the run's frame, and is dropped as the run
// resumes, on the GUI thread, before `end` turns the step's outcome into its result or throws.
template <typename Work, typename Outcome, typename Result> class StepAwaiter {
public:
    using Begin = std::function<std::unique_ptr<Work>(OneShotResume<Outcome> resume)>;
    using End = std::function<Result(Outcome outcome)>;

    StepAwaiter(Begin begin, End end) : begin(std::move(begin)), end(std::move(end)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> run) { work = begin(OneShotResume<Outcome>(run, slot)); }
    Result await_resume()
    {
        work.reset();
        return end(std::move(*slot->value));
    }

private:
    Begin begin;
    End end;
    std::unique_ptr<Work> work;
    std::shared_ptr<typename OneShotResume<Outcome>::Slot> slot =
        std::make_shared<typename OneShotResume<Outcome>::Slot>();
};
