#pragma once

#include "download/DownloadOutcome.h"

#include <QString>
#include <QtGlobal>

#include <exception>
#include <functional>

// Receives the download service's reports for exactly one download task and relays them to
// the run; the service has decided the body's fate before it reports. Both kinds of report
// run on the service's thread, one after the other: zero or more progress reports, then
// exactly one outcome: the file-ready report, the report that a proxy wants a login only the
// user can give, or the completion report with an error.
class DownloadProgressDelegate {
public:
    using ProgressCallback = std::function<void(double fraction)>;
    using FinishCallback = std::function<void(DownloadOutcome outcome)>;

    DownloadProgressDelegate(ProgressCallback onProgress, FinishCallback onFinish);

    // Progress report; a total expected of 0 or less means the server announced no length. A
    // report behind an earlier one is not passed on.
    void didWriteData(qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite);

    // File-ready report: the package is whole in its place.
    void didFinishDownloadingTo(const QString &storedPackage);

    // The proxy wants a login that only the user can give; nothing was placed, and what can be
    // continued is kept for the next attempt.
    void didRequireProxyLogin(ProxyLoginRequired required);

    // Completion report with the error that ended the download; nothing was placed.
    void didCompleteWithError(std::exception_ptr error);

private:
    const ProgressCallback onProgress;
    const FinishCallback onFinish;
    double shown = 0; // the furthest fraction passed on
};
