#pragma once

#include "download/transport/CurlTransfer.h"
#include "download/transport/ProxyAnswer.h"

#include <QString>

#include <chrono>
#include <optional>

// How a transfer that ended without a complete response is told to the user, in one place, in
// the program's own German words: no library's text reaches the window.

// What a transfer broke off with, besides the transport's own report.
struct BreakSeen {
    TransferEnd end;
    QString host;                     // the download server's
    std::optional<QString> proxyName; // the proxy the request went through, "host:port"
    bool socks = false;               // that proxy is a SOCKS proxy
    std::chrono::milliseconds transferTimeout{};
    qint64 written = 0;      // of the body
    qint64 expected = -1;    // its announced length
    bool tlsToProxy = false; // the proxy is spoken to in TLS (https://)

    bool operator==(const BreakSeen &) const = default;
};

// Whether the proxy did not open the tunnel, and what its answer says; none when the transfer
// ended otherwise (no proxy, or a failure that is not the proxy's answer).
std::optional<ProxyFinding> tunnelRefusal(const BreakSeen &seen);

QString transportFailureText(const BreakSeen &seen);

// Whether the way itself could not be reached (the proxy, or the server on the direct way), so
// that the next way the system names may be tried.
bool wayUnreachable(const BreakSeen &seen);
