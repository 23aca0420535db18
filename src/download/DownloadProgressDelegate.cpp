#include "download/DownloadProgressDelegate.h"

DownloadProgressDelegate::DownloadProgressDelegate(ProgressCallback onProgress, FinishCallback onFinish)
    : onProgress(std::move(onProgress)), onFinish(std::move(onFinish))
{
}

void DownloadProgressDelegate::didWriteData(qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
{
    if (totalBytesExpectedToWrite <= 0)
        return;
    // The bar never moves back: a stored package read back, found changed and asked for again,
    // shows its new body only once it has come further than the reading had.
    const double fraction = double(totalBytesWritten) / double(totalBytesExpectedToWrite);
    if (fraction < shown)
        return;
    shown = fraction;
    onProgress(fraction);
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
