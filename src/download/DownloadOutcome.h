#pragma once

#include "download/proxylogin/ProxyLoginRequired.h"

#include <QString>

#include <exception>
#include <variant>

// How one download ended: the stored package's location, a proxy's request for a login that only
// the user can give (the run asks and makes the next attempt), or the error that ends the run.
using DownloadOutcome = std::variant<QString, ProxyLoginRequired, std::exception_ptr>;
