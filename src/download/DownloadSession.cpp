#include "download/DownloadSession.h"

#include "download/DownloadProgressDelegate.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QThread>

#include <array>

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
        const QString wanted = configuration.temporaryFolder ? configuration.temporaryFolder() : QString();
        const QString folder = !wanted.isEmpty() && QDir(wanted).exists() ? wanted : QDir::tempPath();
        body = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".download-XXXXXX.part")));
        if (!body->open()) {
            complete(body->errorString());
            return;
        }

        QNetworkRequest request(location);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Without this Qt asks for a compressed body and drops the announced length.
        request.setRawHeader("Accept-Encoding", "identity");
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
    void receive()
    {
        if (writeError)
            return;
        const qint64 expected = announcedLength();
        while (reply->bytesAvailable() > 0) {
            const qint64 read = reply->read(chunk.data(), qint64(chunk.size()));
            if (read <= 0)
                break;
            if (body->write(chunk.data(), read) != read || !body->flush()) {
                writeError = body->errorString();
                reply->abort();
                return;
            }
            written += read;
            delegate->didWriteData(read, written, expected);
        }
    }

    void finish()
    {
        if (!writeError)
            receive(); // whatever arrived together with the end
        if (writeError) {
            complete(*writeError);
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool completeResponse = error == QNetworkReply::NoError || (status.isValid() && isHttpStatusError(error));
        if (!completeResponse) {
            complete(reply->errorString());
            return;
        }
        // Qt can end a body cut short without an error; a partial package is never passed on.
        const qint64 expected = announcedLength();
        if (expected >= 0 && written != expected) {
            complete(QStringLiteral("Die Verbindung wurde beendet, bevor die Datei vollständig übertragen war "
                                    "(%1 von %2 Bytes).")
                         .arg(written)
                         .arg(expected));
            return;
        }
        body->close();
        DownloadResponse response;
        if (status.isValid())
            response.httpStatusCode = status.toInt();
        delegate->didFinishDownloadingTo(response, body->fileName());
        complete(std::nullopt);
    }

    // Delivers the completion report, drops the temporary file unless the delegate moved it,
    // and ends the session's thread: a session runs one task only.
    void complete(const std::optional<QString> &errorDescription)
    {
        body.reset();
        delegate->didCompleteWithError(errorDescription);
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
    std::unique_ptr<QTemporaryFile> body;
    qint64 written = 0;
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
