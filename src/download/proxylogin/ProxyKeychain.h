#pragma once

#include "download/proxy/ProxyLogin.h"

#include <QString>

#include <optional>

// The login the system keeps for this proxy: on macOS the keychain's internet password for its
// host and port (what System Settings saves for a proxy that needs a password), the secure web
// proxy's item before the HTTP proxy's and the SOCKS proxy's, none for an empty password; none
// elsewhere.
std::optional<ProxyLogin> systemProxyLogin(const QString &host, quint16 port);
