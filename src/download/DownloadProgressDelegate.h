#pragma once

#include "download/DownloadOutcome.h"

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>

// Receives the download service's reports for exactly one download task and relays them to
// the run; the service has already decided the body's fate. All three handlers run on the
// service's thread, one after the other, in this order: zero or more progress reports, at most
// one file-ready report, exactly one completion report.
class DownloadProgressDelegate {
public:
    using ProgressCallback = std::function<void(double fraction)>;
    using FinishCallback = std::function<void(DownloadOutcome outcome)>;

    DownloadProgressDelegate(ProgressCallback onProgress, FinishCallback onFinish);

    // Progress report; a total expected of 0 or less means the server announced no length.
    void didWriteData(qint64 bytesWritten, qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite);

    // File-ready report: the package is whole in its place.
    void didFinishDownloadingTo(const QString &storedPackage);

    // Completion report; an error means the download failed and nothing was placed.
    void didCompleteWithError(std::exception_ptr error);

    bool isFinished() const { return finished; }

private:
    // Hands on the first outcome only; the service's order guarantees there is one.
    void report(DownloadOutcome outcome);

    const ProgressCallback onProgress;
    const FinishCallback onFinish;
    bool finished = false; // touched on the service's thread only, after construction
};
