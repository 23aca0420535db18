#include "download/attempt/DownloadAttempt.h"

#include "download/files/FreeSpace.h"
#include "download/transport/TransportFailure.h"

namespace {

std::optional<ProxyLoginSources::Offer> offerOf(std::optional<ProxyLoginSources::Offer> carried, const ProxyWay &route,
                                                const ProxyLoginSources &sources)
{
    if (!carried && route)
        return sources.acceptedBy(route->endpoint);
    return carried;
}

} // namespace

DownloadAttempt::DownloadAttempt(QUrl requested, QUrl target, AskedFor asked, ProxyWay route,
                                 std::optional<ProxyLoginSources::Offer> carried, ProxyLoginSources &sources,
                                 std::chrono::milliseconds transferTimeout)
    : target(std::move(target)), asked(std::move(asked)), way(std::move(route)),
      offered(offerOf(std::move(carried), way, sources)), sources(sources), transferTimeout(transferTimeout)
{
    seen.requested = std::move(requested);
    if (way)
        seen.via = way->endpoint;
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

TakeStep DownloadAttempt::head(const TransferHead &head, const Room &roomNow)
{
    return takeTheHead(head, roomNow, false);
}

TakeStep DownloadAttempt::takeTheHead(const TransferHead &head, const Room &roomNow, bool bodyEnded)
{
    // Whatever the request offered the proxy, the proxy took, since it let the request through.
    if (way && offered)
        sources.accepted(way->endpoint, *offered);
    response = headOf(head);
    response.bodyEnded = bodyEnded;
    seen.origin = head.location;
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
    seen.verdict = now.kind;
    seen.validator = now.validator;
    seen.length = now.length;
    seen.redirectTo = response.redirectTo;
    takeStep::Judge step;
    step.dropsKept = dropsKeptBytes(now.kind);
    switch (now.kind) {
    case ResponseVerdict::Kind::readOn: step.more = true; break;
    case ResponseVerdict::Kind::fromStart: {
        length = now.length;
        step.opens = Opens::fromStart;
        step.facts = factsOfANewBody(seen.requested, now);
        if (const TakeStep first = store(response.firstBytes); std::holds_alternative<takeStep::Write>(first))
            step.write = std::get<takeStep::Write>(first);
        step.more = wanted;
        break;
    }
    case ResponseVerdict::Kind::continued:
        length = now.length;
        seen.written = asked.continuation->offset; // the body goes on after the kept bytes
        step.opens = Opens::afterKept;
        step.write = takeStep::Write{{}, seen.written, length};
        step.more = true;
        break;
    case ResponseVerdict::Kind::storedIsCurrent:
    case ResponseVerdict::Kind::askPlainly:
    case ResponseVerdict::Kind::askOverHttp1:
    case ResponseVerdict::Kind::redirected: wanted = false; break;
    case ResponseVerdict::Kind::refused: fail(now.cause, now.kept); break;
    }
    return step;
}

TakeStep DownloadAttempt::store(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return takeStep::Nothing{};
    const qint64 grown = seen.written + bytes.size();
    if (length >= 0 && grown > length) {
        fail(attemptCause::MoreThanAnnounced{length}, Kept::nothing);
        return takeStep::Stop{};
    }
    // A decoded body announces no length of its own: it may grow past any, but never past the
    // room there was for it.
    if (verdict && verdict->decoded && room.free && !fitsInto(grown, *room.free)) {
        fail(attemptCause::TooLittleRoom{room.packageFolder, grown, grown, *room.free,
                                         grown + freeSpaceMargin - *room.free},
             Kept::nothing);
        return takeStep::Stop{};
    }
    seen.written = grown; // the session writes them, or fails the attempt
    return takeStep::Write{bytes, grown, length};
}

TakeStep DownloadAttempt::failed(const QString &told)
{
    fail(attemptCause::FilesFailed{told}, Kept::nothing);
    return takeStep::Stop{};
}

void DownloadAttempt::fail(AttemptCause cause, Kept kept, bool unreachable)
{
    seen.failure = AttemptFailure{std::move(cause), kept, unreachable};
    wanted = false;
}

TakeStep DownloadAttempt::end(const TransferEnd &end, const Room &roomNow)
{
    TakeStep step = takeStep::Nothing{};
    if (wanted && end.code == 0) {
        if (!verdict) // a response without a body: its head came with the end
            step = takeTheHead(end.head.value_or(TransferHead{}), roomNow, true);
        else if (verdict->kind == ResponseVerdict::Kind::readOn) {
            response.bodyEnded = true; // fewer bytes than any package begins with
            step = judge();
        }
    } else if (wanted) {
        const BreakSeen broke{end,
                              target.host(),
                              way ? std::optional(way->endpoint.name()) : std::nullopt,
                              way && way->socks(),
                              transferTimeout,
                              seen.written,
                              length,
                              way && way->scheme == QStringLiteral("https")};
        if (const std::optional<ProxyFinding> refusal = verdict || !way ? std::nullopt : tunnelRefusal(broke))
            seen.proxy = afterTheProxysAnswer(*refusal, offered, sources, *way, target);
        else
            fail(attemptCause::TransferBroke{broke}, Kept::whatCanContinue, wayUnreachable(broke));
        wanted = false;
    }
    seen.endProven = end.bodyEndProven;
    const bool bodyWritten =
        verdict
        && (verdict->kind == ResponseVerdict::Kind::fromStart || verdict->kind == ResponseVerdict::Kind::continued);
    if (bodyWritten && !seen.failure && std::holds_alternative<takeStep::Nothing>(step))
        return takeStep::Ended{seen.written};
    return step;
}

EndVerdict DownloadAttempt::decide(const HashSeen &hash, bool candidateIsPartial, bool anotherWay, bool redirectAllowed)
{
    seen.hash = hash;
    seen.candidateIsPartial = candidateIsPartial;
    seen.anotherWay = anotherWay;
    seen.redirectAllowed = redirectAllowed;
    return decideTheEnd(seen);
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
