#pragma once

#include <memory>

class DownloadProgressDelegate;
class DownloadSession;

// What the download step works with while it runs: the session and its delegate. The step's
// awaiter owns it; the session's thread keeps its own reference to the delegate until its
// last report.
struct DownloadWork {
    std::shared_ptr<DownloadProgressDelegate> delegate;
    std::unique_ptr<DownloadSession> session;

    ~DownloadWork();
};
