#include "download/attempt/DownloadAttempt.h"

#include "download/files/FreeSpace.h"
#include "download/texts/DownloadTexts.h"
#include "download/transport/TransportFailure.h"

DownloadAttempt::DownloadAttempt(QUrl requested, QUrl target, AskedFor asked, ProxyWay route,
                                 std::optional<ProxyLoginSources::Offer> carried,
                                 std::chrono::milliseconds transferTimeout)
    : requested(std::move(requested)), target(std::move(target)), asked(std::move(asked)), way(std::move(route)),
      offered(std::move(carried)), transferTimeout(transferTimeout)
{
}

TransferRequest DownloadAttempt::request(std::chrono::milliseconds proxyAnswerLimit,
                                         const QString &extraCaCertificates) const
{
    TransferRequest request{target,           requestHeaders(asked), transferTimeout,
                            proxyAnswerLimit, extraCaCertificates,   std::nullopt};
    if (way) {
        QUrl proxy;
        proxy.setScheme(way->scheme);
        proxy.setHost(way->endpoint.host);
        proxy.setPort(way->endpoint.port);
        TransferProxy through{proxy.toEncoded(), std::nullopt, {}};
        if (offered) {
            through.offered = offered->scheme;
            through.login = offered->login;
        }
        request.proxy = through;
    }
    return request;
}

TakeStep DownloadAttempt::head(const ResponseSeen &seen, const QUrl &from, const Room &roomNow)
{
    response = seen;
    origin = from;
    room = roomNow;
    return judge();
}

TakeStep DownloadAttempt::piece(QByteArrayView bytes)
{
    if (!wanted)
        return takeStep::Stop{};
    if (verdict->kind == ResponseVerdict::Kind::readOn) {
        response.firstBytes.append(bytes);
        return judge(); // a package's first bytes are written with its verdict
    }
    return store(bytes);
}

TakeStep DownloadAttempt::judge()
{
    const ResponseVerdict &now = verdict.emplace(judgeResponse(response, asked, room));
    takeStep::Judge step{now, dropsKeptBytes(now.kind), std::nullopt, {}};
    switch (now.kind) {
    case ResponseVerdict::Kind::readOn: break;
    case ResponseVerdict::Kind::fromStart: {
        length = now.length;
        step.facts = factsOfANewBody(requested, now);
        if (const TakeStep first = store(response.firstBytes); std::holds_alternative<takeStep::Write>(first))
            step.write = std::get<takeStep::Write>(first).bytes;
        break;
    }
    case ResponseVerdict::Kind::continued: length = now.length; break;
    case ResponseVerdict::Kind::storedIsCurrent:
    case ResponseVerdict::Kind::askPlainly:
    case ResponseVerdict::Kind::askOverHttp1:
    case ResponseVerdict::Kind::redirected: wanted = false; break;
    case ResponseVerdict::Kind::refused:
        failure = AttemptFailure{now.reason, now.kept};
        wanted = false;
        break;
    }
    return step;
}

TakeStep DownloadAttempt::store(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return takeStep::Nothing{};
    if (length >= 0 && bytesWritten + bytes.size() > length) {
        failed(downloadText::moreThanAnnounced(length));
        return takeStep::Stop{};
    }
    // A decoded body announces no length of its own: it may grow past any, but never past the
    // room there was for it.
    if (const qint64 grown = bytesWritten + bytes.size();
        verdict && verdict->decoded && room.free && !fitsInto(grown, *room.free)) {
        failed(downloadText::tooLittleRoom(room.packageFolder, grown, grown, *room.free,
                                           grown + freeSpaceMargin - *room.free));
        return takeStep::Stop{};
    }
    return takeStep::Write{bytes};
}

void DownloadAttempt::wrote(qint64 size)
{
    bytesWritten += size;
}

void DownloadAttempt::continuesAfter(qint64 kept)
{
    bytesWritten = kept;
}

void DownloadAttempt::failed(const QString &reason)
{
    failure = AttemptFailure{reason, Kept::nothing};
    wanted = false;
}

TakeStep DownloadAttempt::end(const TransferEnd &end)
{
    TakeStep step = takeStep::Nothing{};
    if (wanted && end.code == 0) {
        if (verdict && verdict->kind == ResponseVerdict::Kind::readOn) {
            response.bodyEnded = true; // fewer bytes than any package begins with
            step = judge();
        }
    } else if (wanted) {
        const BreakSeen seen{end,
                             target.host(),
                             way ? std::optional(way->endpoint.name()) : std::nullopt,
                             way && way->socks(),
                             transferTimeout,
                             bytesWritten,
                             length,
                             way && way->scheme == QStringLiteral("https")};
        if (!verdict)
            proxyRefusal = tunnelRefusal(seen);
        if (!proxyRefusal)
            failure = AttemptFailure{transportFailureText(seen), Kept::whatCanContinue, wayUnreachable(seen)};
        wanted = false;
    }
    endProven = end.bodyEndProven;
    return step;
}

void DownloadAttempt::proxyAnswered(ProxyTurn turn)
{
    proxyTurn = std::move(turn);
}

bool DownloadAttempt::bodyWhole() const
{
    return !failure && !proxyRefusal && verdict
           && (verdict->kind == ResponseVerdict::Kind::fromStart || verdict->kind == ResponseVerdict::Kind::continued);
}

EndSeen DownloadAttempt::endSeen(const HashSeen &hash, bool candidateIsPartial, bool anotherWay,
                                 bool redirectAllowed) const
{
    EndSeen seen;
    seen.proxy = proxyTurn;
    if (way)
        seen.via = way->endpoint;
    seen.failure = failure;
    if (verdict) {
        seen.verdict = verdict->kind;
        seen.validator = verdict->validator;
        seen.length = verdict->length;
        seen.redirectTo = response.redirectTo;
    }
    seen.candidateIsPartial = candidateIsPartial;
    seen.written = bytesWritten;
    seen.expected = length;
    seen.endProven = endProven;
    seen.hash = hash;
    seen.anotherWay = anotherWay;
    seen.redirectAllowed = redirectAllowed;
    seen.requested = requested;
    seen.origin = origin;
    return seen;
}

bool dropsKeptBytes(ResponseVerdict::Kind kind)
{
    switch (kind) {
    case ResponseVerdict::Kind::readOn:
    case ResponseVerdict::Kind::fromStart:
    case ResponseVerdict::Kind::askOverHttp1:
    case ResponseVerdict::Kind::askPlainly: return true;
    case ResponseVerdict::Kind::continued:
    case ResponseVerdict::Kind::storedIsCurrent:
    case ResponseVerdict::Kind::refused:
    case ResponseVerdict::Kind::redirected: return false;
    }
    return false;
}

std::optional<PackageFacts> factsOfANewBody(const QUrl &requested, const ResponseVerdict &verdict)
{
    if (verdict.validator && verdict.length > 0)
        return PackageFacts{requested, *verdict.validator, verdict.length, {}};
    return std::nullopt;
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
    seen.http2 = head.http2;
    // Two Location fields that differ name no one address: neither is followed.
    if (const QList<QByteArray> &named = head.locations;
        !named.isEmpty() && !named.first().isEmpty() && named.count(named.first()) == named.size())
        seen.redirectTo = head.location.resolved(QUrl(QString::fromUtf8(named.first())));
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
