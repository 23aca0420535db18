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

// One way the system names for an address, or a proxy script it names to be run for it; as
// CFNetwork gives them, for the address or as a script's answer.
struct MacProxyEntry {
    enum class Kind {
        direct,
        http,          // an HTTP proxy, also the one for HTTPS addresses (spoken with CONNECT)
        socks,         // SOCKS, the name looked up by the proxy
        scriptAddress, // a proxy script to be run, at the address in `host`
        scriptText,    // a proxy script to be run, its text in `host`
    };
    Kind kind = Kind::direct;
    QString host;
    int port = 0;
};

// macOS only (SystemProxyMac.mm). The settings as they are now.
MacProxySettings readMacProxySettings();
// The system's own answer for `location` with the settings as they are now (its exceptions,
// address ranges included, simple names, a VPN's proxies for its domains): the ways and the
// scripts to run, in its order; none when it has no answer.
std::optional<std::vector<MacProxyEntry>> macSystemProxiesFor(const QString &location);
// Fetches (for an address) and runs the proxy `script` for `location` with the system's own
// engine, on the calling thread's run loop; none when it gave no answer within `limit`.
std::optional<std::vector<MacProxyEntry>> runMacProxyScript(const MacProxyEntry &script, const QString &location,
                                                            std::chrono::milliseconds limit);
