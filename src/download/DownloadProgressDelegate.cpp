/*
 * Turns byte counts into a fraction for one callback and hands each kind of outcome to the other
 * as a single variant type.
 */
#include "download/DownloadProgressDelegate.h"

DownloadProgressDelegate::DownloadProgressDelegate(ProgressCallback onProgress, FinishCallback onFinish)
    : onProgress(std::move(onProgress)), onFinish(std::move(onFinish))
{
}

void DownloadProgressDelegate::didWriteData(qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
{
    // Without a positive total there is no fraction to report, and zero would be a divisor; 250 of
    // 1000 gives 0.25.
    if (totalBytesExpectedToWrite <= 0)
        return;
    onProgress(double(totalBytesWritten) / double(totalBytesExpectedToWrite));
}

void DownloadProgressDelegate::didFinishDownloadingTo(const QString &storedPackage)
{
    onFinish(storedPackage);
}

void DownloadProgressDelegate::didRequireProxyLogin(ProxyLoginRequired required)
{
    onFinish(std::move(required));
}

void DownloadProgressDelegate::didCompleteWithError(std::exception_ptr error)
{
    onFinish(std::move(error));
}
