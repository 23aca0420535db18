#pragma once

#include <chrono>

// Every limit the download waits under, in one place. Each failure names the one it ran into and
// what it waited for: the name lookup, the connection, the proxy's answer, the TLS handshake,
// the server's first byte, or more of its body.
namespace downloadLimit {

// Time without data: to look a name up, to be connected, for the TLS handshake, for the first
// byte of the answer and between two pieces of the body; each is told for what it waited on.
inline constexpr std::chrono::milliseconds silence{60000};
// For a proxy to answer: to open the tunnel (its whole answer to CONNECT) or, for a SOCKS proxy,
// to connect onwards; a proxy that has not is passed over for the next way.
inline constexpr std::chrono::milliseconds proxyAnswer{15000};
// For the system to settle the ways (a proxy script fetched and run); then the direct way.
inline constexpr std::chrono::milliseconds proxyScript{15000};
// Redirections one run follows, each to the ways the system names for its address.
inline constexpr int redirects = 20;
// How long a quitting program waits for the session's thread to let go of what it is in.
inline constexpr std::chrono::milliseconds sessionEnd{1000};

} // namespace downloadLimit
