#include "download/DownloadAttempt.h"

#include "download/ProxyLoginSources.h"

void LetGo::operator()(QNetworkReply *reply) const
{
    QObject::disconnect(reply, nullptr, session, nullptr);
    reply->deleteLater();
}

bool DownloadAttempt::writesTheBody() const
{
    return verdict
           && (verdict->kind == ResponseVerdict::Kind::fromStart || verdict->kind == ResponseVerdict::Kind::continued);
}

QNetworkRequest requestFor(const QUrl &location, const AskedFor &asked, std::chrono::milliseconds transferTimeout,
                           const QSslConfiguration &tls)
{
    QNetworkRequest request(location);
    // HTTP/1.1, whose reads Qt 6.4 holds back to the read buffer (its HTTP/2 has none of that,
    // and a known hang), except through a proxy: there Qt's HTTP/1-only path crashes when the
    // proxy closes the connection after a login, and hangs when it closes every tunnel, where
    // the default path reports the close at once.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, proxyFor(location).has_value());
    // Without this Qt asks for a compressed body and drops the announced length.
    request.setRawHeader("Accept-Encoding", "identity");
    if (asked.continuation) {
        // The server sends the rest only if the file is still the one the kept bytes came
        // from; otherwise it sends the whole new file with 200.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(asked.continuation->offset) + '-');
        request.setRawHeader("If-Range", asked.continuation->facts.validator);
    } else if (asked.stored && !isLastModified(asked.stored->validator)) {
        // The server compares the ETag itself. A date goes without a condition: servers answer
        // If-Modified-Since with 304 for any file not newer than it, a withdrawn release put back
        // with its older date among them; the head of the answer is compared instead.
        request.setRawHeader("If-None-Match", asked.stored->validator);
    }
    request.setTransferTimeout(int(transferTimeout.count()));
    request.setSslConfiguration(tls);
    return request;
}

ResponseSeen headOf(const QNetworkReply &reply)
{
    ResponseSeen head;
    head.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    head.etag = reply.rawHeader("ETag");
    head.lastModified = reply.rawHeader("Last-Modified");
    head.date = reply.rawHeader("Date");
    head.contentRange = reply.rawHeader("Content-Range");
    head.contentEncoding = reply.rawHeader("Content-Encoding");
    head.contentType = reply.rawHeader("Content-Type");
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    head.contentLength = length.isValid() ? length.toLongLong() : -1;
    return head;
}
