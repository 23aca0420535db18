#include "download/DownloadSession.h"

#include "download/DownloadMarks.h"
#include "download/DownloadProgressDelegate.h"
#include "download/PartialDownload.h"
#include "shared/InstallerError.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <array>
#include <optional>

namespace {

// Qt turns a final status of 400 or more into one of these errors although the response is
// complete; for the delegate that is a complete response with a status other than 200.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Caps what Qt buffers ahead of the file, so memory stays bounded whatever the package's size.
constexpr qint64 readBufferSize = 1 << 20;

// Whether a 206 response carries exactly the rest of the kept body: "bytes N-(T-1)/T".
bool continuesExactly(const QByteArray &contentRange, const Continuation &continuation)
{
    const QByteArray expected = "bytes " + QByteArray::number(continuation.offset) + '-'
                                + QByteArray::number(continuation.facts.total - 1) + '/'
                                + QByteArray::number(continuation.facts.total);
    return contentRange.trimmed() == expected;
}

} // namespace

// Moved to the session's thread before its first call; all its work runs there.
class DownloadSession::Task : public QObject {
public:
    Task(DownloadSessionConfiguration configuration, std::shared_ptr<DownloadProgressDelegate> delegate)
        : configuration(std::move(configuration)), delegate(std::move(delegate))
    {
    }

    void start(const QUrl &location)
    {
        const QStringList folders = configuration.downloadFolders();
        target = packageTargetPath(folders);
        QString folderError;
        const QString folder = partialFolder(folders, &folderError);
        if (folder.isEmpty()) {
            complete(failure(folderError));
            return;
        }
        partial.emplace(folder);
        switch (partial->claim()) {
        case PartialDownload::Claim::claimed: break;
        case PartialDownload::Claim::busy:
            partial.reset(); // another run's files: never touched
            complete(failure(QStringLiteral("Das Paket wird bereits in einem anderen Fenster heruntergeladen.")));
            return;
        case PartialDownload::Claim::failed: complete(failure(partial->errorString())); return;
        }
        continuation = partial->continuationFor(location);
        requested = location;

        QNetworkRequest request(location);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Without this Qt asks for a compressed body and drops the announced length.
        request.setRawHeader("Accept-Encoding", "identity");
        if (continuation) {
            // The server sends the rest only if the file is still the one the kept bytes
            // came from; otherwise it sends the whole new file with 200.
            request.setRawHeader("Range", "bytes=" + QByteArray::number(continuation->offset) + '-');
            request.setRawHeader("If-Range", continuation->facts.validator);
        }
        request.setTransferTimeout(int(configuration.transferTimeout.count()));
        request.setSslConfiguration(tlsTrustingAlso(configuration.extraCaCertificates));

        manager = new QNetworkAccessManager(this);
        reply = manager->get(request);
        reply->setParent(this);
        reply->setReadBufferSize(readBufferSize);
        connect(reply, &QNetworkReply::readyRead, this, [this] { receive(); });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
    }

private:
    // What is done with the final response's body, decided once its head is known.
    enum class Body { undecided, fromStart, continued, refused };

    // On the first part of the final response's body, or at its end when it has none. Only a
    // 200, or a 206 of the very file whose bytes are kept that continues them exactly, is
    // written; any other response keeps nothing (a 404 page, or a range of another file from a
    // server that ignores If-Range, must never reach the package).
    void decide()
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        expected = announcedLength();
        const std::optional<QByteArray> validator =
            PartialDownload::strongValidator(reply->rawHeader("ETag"), reply->rawHeader("Last-Modified"));
        if (status == 200) {
            body = Body::fromStart;
            std::optional<ResumeFacts> facts;
            if (validator && expected > 0)
                facts = ResumeFacts{requested, *validator, expected};
            if (!partial->startOver(facts))
                failWriting();
        } else if (status == 206 && continuation && validator == continuation->facts.validator
                   && continuesExactly(reply->rawHeader("Content-Range"), *continuation)
                   && (expected < 0 || expected == continuation->facts.total - continuation->offset)) {
            body = Body::continued;
            written = continuation->offset;
            expected = continuation->facts.total;
            if (!partial->continueAfter(written))
                failWriting();
            else
                delegate->didWriteData(0, written, expected); // progress starts where the kept bytes end
        } else {
            body = Body::refused;
        }
    }

    void receive()
    {
        if (body == Body::undecided)
            decide();
        if (writeError)
            return;
        while (reply->bytesAvailable() > 0) {
            const qint64 read = reply->read(chunk.data(), qint64(chunk.size()));
            if (read <= 0)
                break;
            if (body == Body::refused)
                continue; // read only to let the response end
            if (!partial->write(chunk.data(), read)) {
                failWriting();
                return;
            }
            written += read;
            delegate->didWriteData(read, written, expected);
        }
    }

    void failWriting()
    {
        writeError = partial->errorString();
        reply->abort();
    }

    // The body's fate, decided here and nowhere else: stored in its place, refused, or broken
    // off with the reason.
    void finish()
    {
        if (!writeError)
            receive(); // whatever arrived together with the end
        if (writeError) {
            partial->discard(); // gives the space back
            complete(failure(*writeError));
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool completeResponse = error == QNetworkReply::NoError || (status.isValid() && isHttpStatusError(error));
        if (!completeResponse) {
            keepOnlyWhatCanContinue();
            complete(failure(reply->errorString()));
            return;
        }
        if (body != Body::fromStart && body != Body::continued) {
            // The status decides, whatever the length; nothing of the kept bytes can be
            // continued with this server's answer, and an earlier package stays untouched.
            partial->discard();
            complete(failure(QStringLiteral("Server antwortete unerwartet.")));
            return;
        }
        // Qt can end a body cut short without an error; a partial package is never passed on.
        if (expected >= 0 && written != expected) {
            keepOnlyWhatCanContinue();
            complete(failure(QStringLiteral("Die Verbindung wurde beendet, bevor die Datei vollständig übertragen "
                                            "war (%1 von %2 Bytes).")
                                 .arg(written)
                                 .arg(expected)));
            return;
        }
        if (!partial->placeAt(target)) {
            const QString reason = partial->errorString();
            partial->discard();
            // The file system's own error, without the download's prefix.
            complete(std::make_exception_ptr(PlatformError(reason)));
            return;
        }
        markAsDownloaded(target, reply->url());
        delegate->didFinishDownloadingTo(target);
        complete(nullptr);
    }

    // After a break: bytes that a strong validator vouches for stay for the next run; any
    // other partial is removed. A break before any body leaves a continuable partial as it was.
    void keepOnlyWhatCanContinue()
    {
        const bool wroteBody = body == Body::fromStart || body == Body::continued;
        if (partial->canContinueAfterBreak() && (!wroteBody || written < expected))
            partial->keep();
        else
            partial->discard();
    }

    static std::exception_ptr failure(const QString &description)
    {
        return std::make_exception_ptr(InstallerError::downloadFailed(description));
    }

    // Delivers the completion report and ends the session's thread: a session runs one task only.
    void complete(std::exception_ptr error)
    {
        delegate->didCompleteWithError(std::move(error));
        thread()->quit();
    }

    qint64 announcedLength() const
    {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() ? length.toLongLong() : -1;
    }

    const DownloadSessionConfiguration configuration;
    const std::shared_ptr<DownloadProgressDelegate> delegate;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    QString target; // where the package goes
    std::optional<PartialDownload> partial;
    std::optional<Continuation> continuation; // what the request asked to continue
    QUrl requested;
    Body body = Body::undecided;
    qint64 written = 0;   // bytes of the whole body in the partial
    qint64 expected = -1; // length of the whole body; -1 when not announced
    std::optional<QString> writeError;
    std::array<char, 256 * 1024> chunk{};
};

QSslConfiguration tlsTrustingAlso(const QString &pemFile)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!pemFile.isEmpty())
        tls.addCaCertificates(pemFile);
    return tls;
}

DownloadSession::DownloadSession(DownloadSessionConfiguration configuration,
                                 std::shared_ptr<DownloadProgressDelegate> delegate)
    : task(new Task(std::move(configuration), std::move(delegate)))
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("download"));
    task->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, task, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

DownloadSession::~DownloadSession() = default;

void DownloadSession::startDownloadTask(const QUrl &location)
{
    QMetaObject::invokeMethod(
        task, [task = task, location] { task->start(location); }, Qt::QueuedConnection);
}
