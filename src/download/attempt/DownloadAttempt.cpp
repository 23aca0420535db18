#include "download/attempt/DownloadAttempt.h"

#include "download/texts/DownloadTexts.h"
#include "download/transport/TransportFailure.h"

TransferRequest DownloadAttempt::request(const QString &extraCaCertificates) const
{
    TransferRequest request{run.requested,        requestHeaders(asked), run.transferTimeout,
                            run.proxyAnswerLimit, extraCaCertificates,   std::nullopt};
    if (route) {
        QUrl proxy;
        proxy.setScheme(route->scheme);
        proxy.setHost(route->endpoint.host);
        proxy.setPort(route->endpoint.port);
        TransferProxy through{proxy.toEncoded(), std::nullopt, {}};
        if (carried) {
            through.offered = carried->scheme;
            through.login = carried->login;
        }
        request.proxy = through;
    }
    return request;
}

void DownloadAttempt::takeTheHead()
{
    response = headOf(transfer->head());
    room = run.files.room();
    origin = transfer->head().location;
}

bool DownloadAttempt::receive(const char *data, qint64 size)
{
    if (!verdict) {
        takeTheHead();
        judge();
    }
    if (reading && verdict->kind == ResponseVerdict::Kind::readOn) {
        response.firstBytes.append(data, size);
        judge(); // a package's first bytes are written with its verdict
    } else if (reading) {
        store(data, size);
    }
    return reading;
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
            run.progress(written, expected); // progress starts where the kept bytes end
        } else {
            fail(run.files.errorString(), Kept::nothing);
        }
        return;
    case ResponseVerdict::Kind::storedIsCurrent:
    case ResponseVerdict::Kind::askPlainly: reading = false; return;
    case ResponseVerdict::Kind::refused: fail(now.reason, now.kept); return;
    }
}

void DownloadAttempt::store(const char *data, qint64 size)
{
    if (expected >= 0 && written + size > expected) {
        fail(downloadText::moreThanAnnounced(expected), Kept::nothing);
        return;
    }
    if (!run.files.write(data, size)) {
        fail(run.files.errorString(), Kept::nothing);
        return;
    }
    written += size;
    run.files.bodyGrew(written, false);
    run.progress(written, expected);
}

void DownloadAttempt::fail(const QString &reason, Kept kept)
{
    failure = AttemptFailure{reason, kept};
    reading = false;
}

void DownloadAttempt::takeTheEnd(const TransferEnd &end)
{
    if (reading && end.code == 0) {
        if (!verdict) {
            takeTheHead();
            response.bodyEnded = true;
            judge();
        } else if (verdict->kind == ResponseVerdict::Kind::readOn) {
            response.bodyEnded = true; // fewer bytes than any package begins with
            judge();
        }
    } else if (reading) {
        const BreakSeen seen{end,
                             run.requested.host(),
                             route ? std::optional(route->endpoint.name()) : std::nullopt,
                             route && route->socks(),
                             run.transferTimeout,
                             written,
                             expected};
        const std::optional<ProxyFinding> refusal = verdict ? std::nullopt : tunnelRefusal(seen);
        if (refusal) {
            proxyTurn = afterTheProxysAnswer(*refusal, carried, run.sources, route->endpoint, run.requested);
            if (proxyTurn->kind == ProxyTurn::Kind::fail)
                failure = AttemptFailure{proxyTurn->reason, Kept::whatCanContinue};
        } else {
            failure = AttemptFailure{transportFailureText(seen), Kept::whatCanContinue, wayUnreachable(seen)};
        }
    }
    endProven = end.bodyEndProven;
    if (failure || !verdict)
        return;
    if (verdict->kind == ResponseVerdict::Kind::fromStart || verdict->kind == ResponseVerdict::Kind::continued)
        run.files.bodyGrew(written, true);
}

EndSeen DownloadAttempt::endSeen() const
{
    EndSeen seen{std::nullopt, failure, std::nullopt, run.files.candidateIsPartial(), written, expected, endProven, {}};
    if (proxyTurn && proxyTurn->kind != ProxyTurn::Kind::fail)
        seen.proxy = proxyTurn->kind == ProxyTurn::Kind::offer ? ProxyStep::sendTheOffer : ProxyStep::askTheUser;
    if (verdict)
        seen.verdict = verdict->kind;
    seen.hash = run.files.hashSeen();
    return seen;
}

QList<QByteArray> requestHeaders(const AskedFor &asked)
{
    // Whatever the transport would ask for by itself: the bytes counted are the bytes announced.
    QList<QByteArray> headers{"Accept-Encoding: identity"};
    if (asked.continuation) {
        // The server sends the rest only if the file is still the one the kept bytes came
        // from; otherwise it sends the whole new file with 200.
        headers.append("Range: bytes=" + QByteArray::number(asked.continuation->offset) + '-');
        headers.append("If-Range: " + asked.continuation->facts.validator);
    } else if (asked.stored && !isLastModified(asked.stored->validator)) {
        // The server compares the ETag itself. A date goes without a condition: servers answer
        // If-Modified-Since with 304 for any file not newer than it, a withdrawn release put back
        // with its older date among them; the head of the answer is compared instead.
        headers.append("If-None-Match: " + asked.stored->validator);
    }
    return headers;
}

ResponseSeen headOf(const TransferHead &head)
{
    ResponseSeen seen;
    seen.status = head.status;
    seen.etag = head.headers.value("etag");
    seen.lastModified = head.headers.value("last-modified");
    seen.date = head.headers.value("date");
    seen.contentRange = head.headers.value("content-range");
    seen.contentEncoding = head.headers.value("content-encoding");
    seen.contentType = head.headers.value("content-type");
    // Repeated fields arrive joined ("5, 5"): the same length repeated is that length (RFC 9110
    // allows it); lengths that differ are no length at all, and the response is refused.
    if (head.headers.contains("content-length")) {
        std::optional<qint64> length;
        for (const QByteArray &value : head.headers.value("content-length").split(',')) {
            bool number = false;
            const qint64 one = value.trimmed().toLongLong(&number);
            if (!number || one < 0 || (length && *length != one)) {
                seen.lengthConflicts = true;
                return seen;
            }
            length = one;
        }
        seen.contentLength = length.value_or(-1);
    }
    return seen;
}
