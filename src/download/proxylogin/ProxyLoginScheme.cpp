#include "download/proxylogin/ProxyLoginScheme.h"

#include "download/transport/NtlmLogin.h"

std::optional<ProxyScheme> passwordScheme(const ProxySchemes &offered, const ProxyLogin &login, bool encrypted)
{
    if (offered.ntlm && beyondNtlm(login).isEmpty())
        return ProxyScheme::ntlm;
    if (offered.digest)
        return ProxyScheme::digest;
    if (offered.basic && (!offered.ntlm || encrypted))
        return ProxyScheme::basic;
    return std::nullopt;
}
