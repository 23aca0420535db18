#include "download/DownloadAttempt.h"

#include "download/DownloadTexts.h"
#include "download/QtProxies.h"
#include "download/TransportFailure.h"

void LetGo::operator()(QNetworkReply *reply) const
{
    QObject::disconnect(reply, nullptr, session, nullptr);
    reply->deleteLater();
}

void DownloadAttempt::receive()
{
    if (!verdict) {
        response = headOf(*reply);
        room = run.files.room();
        origin = reply->url();
        judge();
    }
    while (reply && reply->bytesAvailable() > 0) {
        const qint64 read = reply->read(chunk.data(), qint64(chunk.size()));
        if (read <= 0)
            break;
        if (verdict->kind != ResponseVerdict::Kind::readOn) {
            store(chunk.data(), read);
            continue;
        }
        response.firstBytes.append(chunk.data(), read);
        judge();
    }
}

void DownloadAttempt::judge()
{
    const ResponseVerdict &now = verdict.emplace(judgeResponse(response, asked, room));
    run.files.moveOn(now.kind);
    switch (now.kind) {
    case ResponseVerdict::Kind::readOn: return;
    case ResponseVerdict::Kind::fromStart: {
        expected = now.length;
        std::optional<PackageFacts> facts;
        if (now.validator && now.length > 0)
            facts = PackageFacts{run.requested, *now.validator, now.length, {}};
        if (!run.files.startOver(facts)) {
            fail(run.files.errorString(), Kept::nothing);
            return;
        }
        const QByteArray first = std::exchange(response.firstBytes, {});
        store(first.constData(), first.size());
        return;
    }
    case ResponseVerdict::Kind::continued:
        expected = now.length;
        if (const std::optional<qint64> kept = run.files.continueKept()) {
            written = *kept;
            run.delegate.didWriteData(written, expected); // progress starts where the kept bytes end
        } else {
            fail(run.files.errorString(), Kept::nothing);
        }
        return;
    case ResponseVerdict::Kind::storedIsCurrent:
    case ResponseVerdict::Kind::askPlainly: reply.reset(); return;
    case ResponseVerdict::Kind::refused: fail(now.reason, now.kept); return;
    }
}

void DownloadAttempt::store(const char *data, qint64 size)
{
    // Checked before writing, so nothing of an excess piece reaches the partial: with 990 of 1000
    // written, a piece of 20 fails. An unannounced length (-1) sets no limit.
    if (expected >= 0 && written + size > expected) {
        fail(downloadText::moreThanAnnounced(expected), Kept::nothing);
        return;
    }
    if (!run.files.write(data, size)) {
        fail(run.files.errorString(), Kept::nothing);
        return;
    }
    written += size;
    // `hash` sees only bodies written from their start; a continued one also has kept bytes that
    // never passed through here, so the run's files are told how far it has grown.
    if (verdict->kind == ResponseVerdict::Kind::continued)
        run.files.keptGrew(written, false);
    else
        hash.add(data, size);
    run.delegate.didWriteData(written, expected);
}

void DownloadAttempt::fail(const QString &reason, Kept kept)
{
    failure = AttemptFailure{reason, kept};
    reply.reset();
}

void DownloadAttempt::takeTheEnd()
{
    if (reply) {
        const QNetworkReply::NetworkError error = reply->error();
        const bool completeResponse =
            isCompleteResponse(error, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        if (completeResponse || verdict)
            receive();
        if (reply && !completeResponse) {
            const std::optional<QNetworkProxy> proxy = proxyFor(run.requested);
            if (!verdict
                && proxyLogin.afterABreak(proxyBreakOf(error),
                                          proxy ? std::optional(endpointOf(*proxy)) : std::nullopt))
                return;
            const BreakSeen seen{error, reply->errorString(), untrustedAuthority, proxyNameFor(run.requested),
                                 run.transferTimeout};
            failure = AttemptFailure{transportFailureText(seen), Kept::whatCanContinue};
        } else if (reply && verdict->kind == ResponseVerdict::Kind::readOn) {
            response.bodyEnded = true; // fewer bytes than any package begins with
            judge();
        }
    }
    if (failure || !verdict)
        return;
    if (verdict->kind == ResponseVerdict::Kind::fromStart)
        bodyDigest = hash.result();
    else if (verdict->kind == ResponseVerdict::Kind::continued)
        run.files.keptGrew(written, true);
}

EndSeen DownloadAttempt::endSeen() const
{
    EndSeen seen{proxyLogin.next(), failure, std::nullopt, run.files.candidateIsPartial(), written, expected, {}};
    if (verdict)
        seen.verdict = verdict->kind;
    // A body from its start was hashed as it was written; anything else by the run's files.
    seen.hash = bodyDigest ? HashSeen{true, bodyDigest, false} : run.files.hashSeen();
    return seen;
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
