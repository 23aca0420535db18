#pragma once

#include "download/ProxyLogin.h"
#include "download/ProxyWays.h"

#include <QString>

#include <exception>
#include <variant>

// How an attempt ends when the proxy wants a login that only the user can give: the attempt
// is over (its kept bytes stay for the next), and the run asks the user. An outcome of the
// download like the package and the error.
struct ProxyLoginRequired {
    ProxyLoginRequest request;
    ProxyLogins logins; // what this attempt used up
    ProxyWays ways;     // the run's, the one that asked current
};

// How one download ended: the stored package's location, a proxy's request for a login that only
// the user can give (the run asks and makes the next attempt), or the error that ends the run.
using DownloadOutcome = std::variant<QString, ProxyLoginRequired, std::exception_ptr>;
