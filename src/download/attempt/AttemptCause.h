#pragma once

#include "download/proxylogin/ProxyLoginExchange.h"
#include "download/transport/TransportFailure.h"

#include <QString>

#include <variant>

// Why an attempt failed, each cause with what its sentence names. The decisions return these;
// toldAs() alone puts them in words.
namespace attemptCause {
// An answer that is no answer to the request (a status, lengths that differ, no HTTP at all).
struct UnexpectedResponse {
    bool operator==(const UnexpectedResponse &) const = default;
};
// A 200 whose body cannot be a package: a web page (a captive portal's login), or anything else.
struct NotAPackage {
    bool webPage = false;
    bool operator==(const NotAPackage &) const = default;
};
// A body in an encoding that was not asked for and is not decoded.
struct EncodedBody {
    bool operator==(const EncodedBody &) const = default;
};
// The package does not fit into `folder`: its `size`, what of it is still `missing`, the `free`
// space and what must be freed in addition, in bytes.
struct TooLittleRoom {
    QString folder;
    qint64 size = 0;
    qint64 missing = 0;
    qint64 free = 0;
    qint64 toFree = 0;
    bool operator==(const TooLittleRoom &) const = default;
};
// The body went on past its announced length.
struct MoreThanAnnounced {
    qint64 expected = 0;
    bool operator==(const MoreThanAnnounced &) const = default;
};
// The body ended after `written` bytes, short of `expected` (-1: none announced, and its end
// not proven).
struct CutShort {
    qint64 written = 0;
    qint64 expected = -1;
    bool operator==(const CutShort &) const = default;
};
// The partial's bytes are not those written: another process changed it, or it cannot be read.
struct PartialChanged {
    bool operator==(const PartialChanged &) const = default;
};
// A redirection to an address that is not HTTPS.
struct InsecureRedirect {
    bool operator==(const InsecureRedirect &) const = default;
};
// One redirection more than a run follows.
struct TooManyRedirects {
    bool operator==(const TooManyRedirects &) const = default;
};
// The transfer broke off, as the transport saw it.
struct TransferBroke {
    BreakSeen seen;
    bool operator==(const TransferBroke &) const = default;
};
// The proxy did not open the tunnel, and its answer ends the run.
struct ProxyRefused {
    ProxyCause cause;
    bool operator==(const ProxyRefused &) const = default;
};
// The run's files could not be written or opened, in the file system's words (`told`).
struct FilesFailed {
    QString told;
    bool operator==(const FilesFailed &) const = default;
};
} // namespace attemptCause

using AttemptCause =
    std::variant<attemptCause::UnexpectedResponse, attemptCause::NotAPackage, attemptCause::EncodedBody,
                 attemptCause::TooLittleRoom, attemptCause::MoreThanAnnounced, attemptCause::CutShort,
                 attemptCause::PartialChanged, attemptCause::InsecureRedirect, attemptCause::TooManyRedirects,
                 attemptCause::TransferBroke, attemptCause::ProxyRefused, attemptCause::FilesFailed>;

// The sentence the user reads for `cause`, after the run's prefix: the one place an attempt's
// failure is put in words (the transport's and the proxy's own causes by their own).
QString toldAs(const AttemptCause &cause);
