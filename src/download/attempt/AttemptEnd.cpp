#include "download/attempt/AttemptEnd.h"

#include "download/texts/DownloadTexts.h"

namespace {

EndVerdict verdict(EndVerdict::Kind kind)
{
    EndVerdict verdict;
    verdict.kind = kind;
    return verdict;
}

EndVerdict fail(QString reason, Kept kept)
{
    EndVerdict verdict;
    verdict.reason = std::move(reason);
    verdict.kept = kept;
    return verdict;
}

EndVerdict waitFor(Awaited awaited)
{
    EndVerdict verdict = ::verdict(EndVerdict::Kind::waitForTheHash);
    verdict.awaited = awaited;
    return verdict;
}

// A whole body in the partial, placed once its digest is known.
EndVerdict placeOnceHashed(const HashSeen &hash, Awaited awaited)
{
    if (!hash.ended)
        return waitFor(awaited);
    if (!hash.digest) // the bytes shrank under the program, or could not be read back
        return fail(downloadText::partialChanged(), Kept::nothing);
    EndVerdict verdict = ::verdict(EndVerdict::Kind::place);
    verdict.digest = *hash.digest;
    return verdict;
}

} // namespace

EndVerdict decideTheEnd(const EndSeen &seen)
{
    if (seen.proxy) {
        EndVerdict verdict = ::verdict(EndVerdict::Kind::followTheProxy);
        verdict.proxy = *seen.proxy;
        return verdict;
    }
    if (seen.failure && seen.failure->unreachable && seen.anotherWay)
        return verdict(EndVerdict::Kind::tryTheNextWay);
    if (seen.failure) {
        EndVerdict verdict = fail(seen.failure->reason, seen.failure->kept);
        verdict.unreachable = seen.failure->unreachable;
        return verdict;
    }
    if (!seen.verdict)
        return fail(downloadText::unexpectedResponse(), Kept::nothing);
    switch (*seen.verdict) {
    case ResponseVerdict::Kind::askPlainly: return verdict(EndVerdict::Kind::askPlainly);
    case ResponseVerdict::Kind::storedIsCurrent:
        if (seen.candidateIsPartial)
            return placeOnceHashed(seen.hash, Awaited::wholePartial);
        if (!seen.hash.ended)
            return waitFor(Awaited::storedPackage);
        return verdict(seen.hash.storedConfirmed ? EndVerdict::Kind::takeStored : EndVerdict::Kind::askPlainly);
    case ResponseVerdict::Kind::fromStart:
    case ResponseVerdict::Kind::continued:
        // A body cut short is never passed on, whatever the transport made of its end; nor one
        // without a length whose end the transport could not prove.
        if ((seen.expected >= 0 && seen.written != seen.expected) || (seen.expected < 0 && !seen.endProven))
            return fail(downloadText::cutShort(seen.written, seen.expected), Kept::whatCanContinue);
        return placeOnceHashed(seen.hash, Awaited::body);
    case ResponseVerdict::Kind::readOn:
    case ResponseVerdict::Kind::refused: break; // a refusal is a failure; a body is judged before it ends
    }
    return fail(downloadText::unexpectedResponse(), Kept::nothing);
}
