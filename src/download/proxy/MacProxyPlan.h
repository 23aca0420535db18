#pragma once

#include "download/proxy/MacProxySettings.h"
#include "download/proxy/SystemProxy.h"

#include <QList>
#include <QUrl>

#include <functional>

// What the Mac's settings say to do for `location`, decided as the system decides it: a proxy
// script named in the settings first, then automatic discovery (the script at the address WPAD
// finds by name, http://wpad/wpad.dat), then the fixed proxies, unless the host is one of the
// exceptions or a simple host name the settings exclude.
struct MacProxyPlan {
    QList<ProxyWay> ways;          // when no script is to be run
    std::optional<QString> script; // the script to run; its answer gives the ways
    bool discovered = false;       // the script's address is discovery's guess, not a setting
};
MacProxyPlan planFromMacSettings(const MacProxySettings &settings, const QUrl &location);

// The Mac's lookup: the system's own answer for the address (`ask`), its scripts run with `run`
// within the lookup's limit; the settings (`read`) planned as above only where the system has no
// answer. The .mm's functions on a Mac; any others in tests.
using MacProxyScriptRun = std::function<std::optional<std::vector<MacProxyEntry>>(
    const MacProxyEntry &script, const QString &location, std::chrono::milliseconds limit)>;
ProxyWayLookup macProxyWayLookup(std::function<MacProxySettings()> read,
                                 std::function<std::optional<std::vector<MacProxyEntry>>(const QString &location)> ask,
                                 MacProxyScriptRun run);
