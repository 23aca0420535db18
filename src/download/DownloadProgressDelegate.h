#pragma once

#include "download/DownloadOutcome.h"
#include "download/PackageTarget.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// What the download service knows of the final response after any redirections.
struct DownloadResponse {
    std::optional<int> httpStatusCode; // none: no response, or not an HTTP response
    // The 206 answers a request to continue a kept body, and the file now holds that body whole.
    bool continuesPartial = false;
};

// Receives the download service's reports for exactly one download task. All three handlers
// run on the service's thread, one after the other, in this order: zero or more progress
// reports, at most one file-ready report, exactly one completion report.
class DownloadProgressDelegate {
public:
    using ProgressCallback = std::function<void(double fraction)>;
    using FinishCallback = std::function<void(DownloadOutcome outcome)>;

    DownloadProgressDelegate(ProgressCallback onProgress, FinishCallback onFinish,
                             DownloadFolders downloadFolders = platformDownloadFolders);

    // Progress report; a total expected of 0 or less means the server announced no length.
    void didWriteData(qint64 bytesWritten, qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite);

    // File-ready report. The temporary file exists only until this returns, so the package is
    // moved into place here.
    void didFinishDownloadingTo(const DownloadResponse &response, const QString &temporaryFile);

    // Completion report; an error description means the transfer failed.
    void didCompleteWithError(const std::optional<QString> &errorDescription);

    bool isFinished() const { return finished; }

private:
    // Hands on the first outcome only; the service's order guarantees there is one.
    void report(DownloadOutcome outcome);

    const ProgressCallback onProgress;
    const FinishCallback onFinish;
    const DownloadFolders downloadFolders;
    bool finished = false; // touched on the service's thread only, after construction
};
