#pragma once

#include "download/proxy/ProxyLogin.h"

#include <QByteArray>
#include <QString>

#include <utility>

// How libcurl's NTLM carries a login: it widens every byte of the user name and password to one
// UTF-16 unit and capitalises the user name in ASCII only. A Windows domain hashes NTLMv2 over
// the UTF-16LE password and the user's own name (after a "DOMAIN\" or "DOMAIN/") in capitals.

// The characters of `login` that NTLM cannot carry as libcurl speaks it, each once, in the order
// typed; empty when it carries them all: only what Latin-1 holds arrives as typed; of the user
// name, what is beyond Latin-1 once in capitals counts too.
QString beyondNtlm(const ProxyLogin &login);

// The user name and password as libcurl's NTLM is handed them: Latin-1 bytes, the user's own name
// in capitals as the domain hashes it. For a login beyondNtlm finds nothing in.
std::pair<QByteArray, QByteArray> ntlmBytes(const ProxyLogin &login);
