#pragma once

#include "download/DownloadAttempt.h"

#include <QUrl>

#include <optional>

// The proxy the system (or the application) names for `location`, as Qt reads the system's
// settings: an HTTP or SOCKS5 proxy, its login left to the proxy's login sources; none when the
// way is direct.
std::optional<ProxyRoute> systemProxyFor(const QUrl &location);
