#include "download/DownloadProgressDelegate.h"

DownloadProgressDelegate::DownloadProgressDelegate(ProgressCallback onProgress, FinishCallback onFinish)
    : onProgress(std::move(onProgress)), onFinish(std::move(onFinish))
{
}

void DownloadProgressDelegate::didWriteData(qint64 /*bytesWritten*/, qint64 totalBytesWritten,
                                            qint64 totalBytesExpectedToWrite)
{
    if (totalBytesExpectedToWrite <= 0)
        return;
    onProgress(double(totalBytesWritten) / double(totalBytesExpectedToWrite));
}

void DownloadProgressDelegate::didFinishDownloadingTo(const QString &storedPackage)
{
    report(storedPackage);
}

void DownloadProgressDelegate::didCompleteWithError(std::exception_ptr error)
{
    if (!error)
        return; // the file-ready report has already told the outcome
    report(std::move(error));
}

void DownloadProgressDelegate::report(DownloadOutcome outcome)
{
    if (finished)
        return;
    finished = true;
    onFinish(std::move(outcome));
}
