#include "download/attempt/AttemptEnd.h"

namespace {

// A whole body in the partial, placed once its digest is known.
EndVerdict placeOnceHashed(const EndSeen &seen, Awaited awaited)
{
    if (!seen.hash.ended)
        return endStep::WaitForTheHash{awaited};
    if (!seen.hash.digest) // the bytes shrank under the program, or could not be read back
        return endStep::Fail{attemptCause::PartialChanged{}, Kept::nothing};
    endStep::Place place{seen.origin, std::nullopt, awaited == Awaited::wholePartial};
    if (seen.validator)
        place.facts = PackageFacts{seen.requested, *seen.validator, seen.length >= 0 ? seen.length : seen.written,
                                   *seen.hash.digest};
    return place;
}

} // namespace

EndVerdict decideTheEnd(const EndSeen &seen)
{
    if (seen.proxy) {
        switch (seen.proxy->kind) {
        case ProxyTurn::Kind::offer: return endStep::SendTheOffer{*seen.proxy->offer};
        case ProxyTurn::Kind::askTheUser: return endStep::AskTheUser{seen.via.value_or(ProxyEndpoint{})};
        case ProxyTurn::Kind::fail:
            return endStep::Fail{attemptCause::ProxyRefused{seen.proxy->cause}, Kept::whatCanContinue};
        }
    }
    if (seen.failure && seen.failure->unreachable && seen.anotherWay)
        return endStep::TryTheNextWay{};
    if (seen.failure)
        return *seen.failure;
    if (!seen.verdict)
        return endStep::Fail{attemptCause::UnexpectedResponse{}, Kept::nothing};
    switch (*seen.verdict) {
    case ResponseVerdict::Kind::askPlainly: return endStep::AskPlainly{};
    case ResponseVerdict::Kind::askOverHttp1: return endStep::AskOverHttp1{};
    case ResponseVerdict::Kind::storedIsCurrent:
        if (seen.candidateIsPartial)
            return placeOnceHashed(seen, Awaited::wholePartial);
        if (!seen.hash.ended)
            return endStep::WaitForTheHash{Awaited::storedPackage};
        if (seen.hash.storedConfirmed)
            return endStep::TakeStored{};
        return endStep::AskPlainly{};
    case ResponseVerdict::Kind::fromStart:
    case ResponseVerdict::Kind::continued:
        // A body cut short is never passed on, whatever the transport made of its end; nor one
        // without a length whose end the transport could not prove.
        if ((seen.length >= 0 && seen.written != seen.length) || (seen.length < 0 && !seen.endProven))
            return endStep::Fail{attemptCause::CutShort{seen.written, seen.length}, Kept::whatCanContinue};
        return placeOnceHashed(seen, Awaited::body);
    case ResponseVerdict::Kind::redirected:
        // What libcurl refuses when it follows redirections itself, told as it was told then.
        if (seen.redirectTo.scheme() != QStringLiteral("https"))
            return endStep::Fail{attemptCause::InsecureRedirect{}, Kept::whatCanContinue};
        if (!seen.redirectAllowed)
            return endStep::Fail{attemptCause::TooManyRedirects{}, Kept::whatCanContinue};
        return endStep::FollowTheRedirect{seen.redirectTo};
    case ResponseVerdict::Kind::readOn:
    case ResponseVerdict::Kind::refused: break; // a refusal is a failure; a body is judged before it ends
    }
    return endStep::Fail{attemptCause::UnexpectedResponse{}, Kept::nothing};
}
