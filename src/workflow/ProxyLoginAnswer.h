#pragma once

#include "download/ProxyLogin.h"

#include <future>
#include <optional>

// The answer to a proxy's request for a login, which the download's thread waits for: given
// once, on the GUI thread, by whoever shows the request to the user. Whoever lets go of it last
// without answering declines, so the download never waits for a question nobody shows (no
// window, a window closed, the application quitting).
class ProxyLoginAnswer {
public:
    ProxyLoginAnswer() = default;
    ProxyLoginAnswer(const ProxyLoginAnswer &) = delete;
    ProxyLoginAnswer &operator=(const ProxyLoginAnswer &) = delete;
    ~ProxyLoginAnswer() { give(std::nullopt); }

    void give(std::optional<ProxyLogin> login)
    {
        if (given)
            return;
        given = true;
        promise.set_value(std::move(login));
    }

    std::future<std::optional<ProxyLogin>> future() { return promise.get_future(); }

private:
    std::promise<std::optional<ProxyLogin>> promise;
    bool given = false;
};
