#pragma once

#include "download/DownloadOutcome.h"

#include <functional>
#include <optional>
#include <utility>

// The answer to a proxy's request for a login, which the run waits for between two download
// attempts: given once, on the GUI thread, by whoever shows the request to the user. Whoever
// lets go of it last without answering declines, so the run never waits for a question nobody
// shows (no window, a window closed).
class ProxyLoginAnswer {
public:
    explicit ProxyLoginAnswer(std::function<void(std::optional<ProxyLogin>)> resume) : resume(std::move(resume)) {}
    ProxyLoginAnswer(const ProxyLoginAnswer &) = delete;
    ProxyLoginAnswer &operator=(const ProxyLoginAnswer &) = delete;
    ~ProxyLoginAnswer() { give(std::nullopt); }

    void give(std::optional<ProxyLogin> login)
    {
        if (const auto answered = std::exchange(resume, {}))
            answered(std::move(login));
    }

private:
    std::function<void(std::optional<ProxyLogin>)> resume;
};
