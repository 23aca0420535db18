// Platforms without a keychain for proxy passwords: the system keeps none.

#include "download/proxylogin/ProxyKeychain.h"

std::optional<ProxyLogin> systemProxyLogin(const QString & /*host*/, quint16 /*port*/)
{
    return std::nullopt;
}
