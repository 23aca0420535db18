#pragma once

#include <QString>

#include <functional>
#include <optional>

// A login for a proxy that asks who is asking. Kept only in memory, for the one run it was
// given for; never written anywhere, never shown, never sent to anything but that proxy.
struct ProxyLogin {
    QString user;
    QString password;
};

// A proxy's request for a login, as the user is asked it.
struct ProxyLoginRequest {
    QString host;
    quint16 port = 0;
    bool refused = false; // a login given for it in this run was refused
};

// Asks the user, on the session's thread, which waits for the answer; none when the user
// declines, or when the thread is asked to stop (the program quits) before an answer came. An
// empty function never asks.
using AskForProxyLogin = std::function<std::optional<ProxyLogin>(const ProxyLoginRequest &request)>;

// The login the system keeps for this proxy: on macOS the keychain's internet password for its
// host and port (what System Settings saves for a proxy that needs a password), the secure web
// proxy's item before the HTTP proxy's, none for an empty password; none elsewhere.
std::optional<ProxyLogin> systemProxyLogin(const QString &host, quint16 port);
