#pragma once

#include "download/proxy/ProxyLogin.h"

#include <optional>

// How a password goes to a proxy that offered `offered`: the strongest of NTLM, Digest and Basic
// that it offered, as the library that carries the requests ranks them, but never NTLM for a
// login NTLM cannot carry (beyondNtlm), and Basic in NTLM's place only where the way to the
// proxy is `encrypted` (an https:// proxy): a login never goes in the clear because of its
// characters when the proxy would have taken it otherwise. None when no scheme it offered can
// carry the login so.
std::optional<ProxyScheme> passwordScheme(const ProxySchemes &offered, const ProxyLogin &login, bool encrypted);
