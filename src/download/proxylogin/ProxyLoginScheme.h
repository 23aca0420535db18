#pragma once

#include "download/proxy/ProxyLogin.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

// How a password goes to a proxy that offered `offered`: the strongest of NTLM, Digest and Basic
// that it offered, as the library that carries the requests ranks them, but never NTLM for a
// login NTLM cannot carry (see beyondNtlm), and Basic in NTLM's place only where the way to the
// proxy is `encrypted` (an https:// proxy): a login never goes in the clear because of its
// characters when the proxy would have taken it otherwise. None when no scheme it offered can
// carry the login so.
std::optional<ProxyScheme> passwordScheme(const ProxySchemes &offered, const ProxyLogin &login, bool encrypted);

// The characters of `login` that NTLM cannot carry as libcurl speaks it, each once, in the order
// typed; empty when it carries them all. libcurl's NTLM widens every byte of the user name and
// password to one UTF-16 unit, so only what Latin-1 holds arrives as typed; of the user name,
// what is beyond Latin-1 once in capitals counts too (a domain hashes the name in capitals).
QString beyondNtlm(const ProxyLogin &login);

// The user name and password as libcurl's NTLM is handed them: Latin-1 bytes, the user's own name
// (after a "DOMAIN\" or "DOMAIN/") in capitals, as a Windows domain hashes it in NTLMv2, which
// libcurl capitalises in ASCII only. For a login beyondNtlm finds nothing in.
std::pair<QByteArray, QByteArray> ntlmBytes(const ProxyLogin &login);
