#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

// The Mac's proxy settings as the system keeps them (the dictionary CFNetwork gives for the
// primary network service), as far as an HTTPS download needs them.
struct MacProxySettings {
    bool autoDiscovery = false;                   // ProxyAutoDiscoveryEnable
    std::optional<QString> script;                // ProxyAutoConfigURLString, when ProxyAutoConfigEnable
    std::optional<std::pair<QString, int>> https; // HTTPSProxy and HTTPSPort, when HTTPSEnable
    std::optional<std::pair<QString, int>> socks; // SOCKSProxy and SOCKSPort, when SOCKSEnable
    std::vector<QString> exceptions;              // ExceptionsList: names and patterns that go direct
    bool excludeSimpleHostnames = false;          // ExcludeSimpleHostnames: names without a dot go direct
};

// One way a proxy script names, as the system's script engine gives it.
struct MacProxyEntry {
    enum class Kind { direct, http, socks };
    Kind kind = Kind::direct;
    QString host;
    int port = 0;
};

// macOS only (SystemProxyMac.mm). The settings as they are now.
MacProxySettings readMacProxySettings();
// Fetches and runs the proxy script at `script` for `location` with the system's own engine, on
// the calling thread's run loop; none when it gave no answer within `limit`.
std::optional<std::vector<MacProxyEntry>> runMacProxyScript(const QString &script, const QString &location,
                                                            std::chrono::milliseconds limit);
