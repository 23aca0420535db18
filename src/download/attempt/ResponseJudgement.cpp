#include "download/attempt/ResponseJudgement.h"

#include "download/files/FreeSpace.h"

namespace {

// What every installer package begins with: it is a xar archive.
constexpr char packageMagic[] = "xar!";
constexpr qsizetype packageMagicSize = sizeof packageMagic - 1;

ResponseVerdict refused(AttemptCause cause, Kept kept)
{
    return ResponseVerdict{ResponseVerdict::Kind::refused, std::nullopt, -1, std::move(cause), kept};
}

ResponseVerdict written(ResponseVerdict::Kind kind, std::optional<QByteArray> validator, qint64 length)
{
    return ResponseVerdict{kind, std::move(validator), length, {}, Kept::nothing};
}

bool isWebPage(const QByteArray &contentType, const QByteArray &firstBytes)
{
    const QByteArray type = contentType.trimmed().toLower();
    return type.startsWith("text/html") || type.startsWith("application/xhtml") || firstBytes.trimmed().startsWith('<');
}

// Whether a 206 carries exactly the rest of the kept body: "bytes N-(T-1)/T".
bool continuesExactly(const QByteArray &contentRange, const Continuation &continuation)
{
    const QByteArray expected = "bytes " + QByteArray::number(continuation.offset) + '-'
                                + QByteArray::number(continuation.facts.length - 1) + '/'
                                + QByteArray::number(continuation.facts.length);
    return contentRange.trimmed() == expected;
}

// A body of `size` bytes, of which `kept` are already in the partial, where `reclaimed` bytes
// of kept ones would give their room; none when it fits, cannot be judged (no length, the room
// unknown), or needs nothing more.
std::optional<ResponseVerdict> refusedForRoom(const Room &room, qint64 size, qint64 kept, qint64 reclaimed)
{
    const qint64 missing = size - kept;
    if (size <= 0 || missing <= 0 || !room.free || fitsInto(missing, *room.free + reclaimed))
        return std::nullopt;
    return refused(attemptCause::TooLittleRoom{room.packageFolder, size, missing, *room.free,
                                               missing + freeSpaceMargin - *room.free - reclaimed},
                   Kept::whatCanContinue);
}

// The encodings the transport decodes; any other is refused.
bool decodable(const QByteArray &encoding)
{
    return encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate";
}

bool identity(const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    return encoding.isEmpty() || encoding == "identity";
}

// A new body judged by its first bytes: read on until there are enough, refused unless they begin
// a package, else `package`, written from its start.
ResponseVerdict byItsFirstBytes(const ResponseSeen &response, ResponseVerdict package)
{
    if (response.firstBytes.size() < packageMagicSize && !response.bodyEnded) {
        package.kind = ResponseVerdict::Kind::readOn;
        return package;
    }
    if (!response.firstBytes.startsWith(packageMagic))
        return refused(attemptCause::NotAPackage{isWebPage(response.contentType, response.firstBytes)},
                       Kept::whatCanContinue);
    package.kind = ResponseVerdict::Kind::fromStart;
    return package;
}

ResponseVerdict judgeWholeBody(const ResponseSeen &response, const AskedFor &asked, const Room &room,
                               const std::optional<QByteArray> &validator)
{
    // libcurl takes an HTTP/2 stream reset for the end of a body without a length: HTTP/1.1's
    // last chunk or TLS's close_notify tells the end, and nothing has been read for nothing.
    if (response.http2 && response.contentLength < 0)
        return written(ResponseVerdict::Kind::askOverHttp1, std::nullopt, -1);
    const QByteArray encoding = response.contentEncoding.trimmed().toLower();
    if (!identity(encoding)) {
        if (!decodable(encoding))
            return refused(attemptCause::EncodedBody{}, Kept::whatCanContinue);
        // Its validator and length are the encoded bytes', which the partial never holds: no
        // facts, no continuation, and no length that the decoded bytes could be measured by.
        ResponseVerdict decoded = written(ResponseVerdict::Kind::fromStart, std::nullopt, -1);
        decoded.decoded = true;
        return byItsFirstBytes(response, decoded);
    }
    if (asked.stored && validator == asked.stored->validator && response.contentLength == asked.stored->length)
        return written(ResponseVerdict::Kind::storedIsCurrent, validator, response.contentLength);
    // A new body replaces any kept bytes, whose room it may take.
    if (std::optional<ResponseVerdict> noRoom =
            refusedForRoom(room, response.contentLength, 0, asked.continuation ? asked.continuation->offset : 0))
        return *noRoom;
    return byItsFirstBytes(response, written(ResponseVerdict::Kind::fromStart, validator, response.contentLength));
}

// The statuses whose Location the run follows, as browsers and the system's own download service do.
bool isRedirection(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

ResponseVerdict judgeResponse(const ResponseSeen &response, const AskedFor &asked, const Room &room)
{
    if (isRedirection(response.status) && response.redirectTo.isValid() && !response.redirectTo.isEmpty())
        return written(ResponseVerdict::Kind::redirected, std::nullopt, -1);
    if (response.lengthConflicts) // which of its lengths the body has, nobody can say
        return refused(attemptCause::UnexpectedResponse{}, Kept::whatCanContinue);
    const std::optional<QByteArray> validator = strongValidator(response.etag, response.lastModified, response.date);
    // The server found the stored ETag current; a 304 that names another ETag after all, or a
    // weak one, does not vouch for the stored bytes.
    if (response.status == 304 && asked.stored && !isLastModified(asked.stored->validator)) {
        if (response.etag.isEmpty() || response.etag == asked.stored->validator)
            return written(ResponseVerdict::Kind::storedIsCurrent, asked.stored->validator, asked.stored->length);
        return written(ResponseVerdict::Kind::askPlainly, std::nullopt, -1);
    }
    if (response.status == 200)
        return judgeWholeBody(response, asked, room, validator);
    if (const std::optional<Continuation> &kept = asked.continuation;
        response.status == 206 && kept && identity(response.contentEncoding) && validator == kept->facts.validator
        && continuesExactly(response.contentRange, *kept)
        && (response.contentLength < 0 || response.contentLength == kept->facts.length - kept->offset)) {
        if (std::optional<ResponseVerdict> noRoom = refusedForRoom(room, kept->facts.length, kept->offset, 0))
            return *noRoom;
        return written(ResponseVerdict::Kind::continued, kept->facts.validator, kept->facts.length);
    }
    // An error (a missing page, a server that is down) says nothing of the file the kept bytes
    // came from, and they stay for the next run; a range the file no longer has says it changed.
    if (asked.continuation && response.status >= 400 && response.status != 416)
        return refused(attemptCause::UnexpectedResponse{}, Kept::whatCanContinue);
    return refused(attemptCause::UnexpectedResponse{}, Kept::nothing);
}
