#include "download/DownloadProgressDelegate.h"

#include "shared/InstallerError.h"

#include <QFile>

DownloadProgressDelegate::DownloadProgressDelegate(ProgressCallback onProgress, FinishCallback onFinish,
                                                   DownloadFolders downloadFolders)
    : onProgress(std::move(onProgress)), onFinish(std::move(onFinish)), downloadFolders(std::move(downloadFolders))
{
}

void DownloadProgressDelegate::didWriteData(qint64 /*bytesWritten*/, qint64 totalBytesWritten,
                                            qint64 totalBytesExpectedToWrite)
{
    if (totalBytesExpectedToWrite <= 0)
        return;
    onProgress(double(totalBytesWritten) / double(totalBytesExpectedToWrite));
}

void DownloadProgressDelegate::didFinishDownloadingTo(const DownloadResponse &response, const QString &temporaryFile)
{
    // Anything but 200 (or the 206 that completed a kept body) is refused before it touches
    // the stored package: a 404 page or a partial body must never replace a good package.
    const bool whole = response.httpStatusCode == 200 || (response.httpStatusCode == 206 && response.continuesPartial);
    if (!whole) {
        report(
            std::make_exception_ptr(InstallerError::downloadFailed(QStringLiteral("Server antwortete unerwartet."))));
        return;
    }
    const QString target = packageTargetPath(downloadFolders());
    // Removes a file or a link only; a folder at the target is never deleted, and the
    // move below then fails with the file system's own text.
    QFile::remove(target);
    QFile temporary(temporaryFile);
    if (!temporary.rename(target)) {
        report(std::make_exception_ptr(PlatformError(temporary.errorString())));
        return;
    }
    report(target);
}

void DownloadProgressDelegate::didCompleteWithError(const std::optional<QString> &errorDescription)
{
    if (!errorDescription)
        return; // the file-ready report has already told the outcome
    report(std::make_exception_ptr(InstallerError::downloadFailed(*errorDescription)));
}

void DownloadProgressDelegate::report(DownloadOutcome outcome)
{
    if (finished)
        return;
    finished = true;
    onFinish(std::move(outcome));
}
