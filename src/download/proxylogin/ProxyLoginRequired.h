#pragma once

#include "download/proxy/ProxyWays.h"
#include "download/proxylogin/ProxyLogins.h"

#include <QString>

// How an attempt ends when the proxy wants a login that only the user can give: the attempt
// is over (its kept bytes stay for the next), and the run asks the user. An outcome of the
// download like the package and the error.
struct ProxyLoginRequired {
    ProxyLoginRequest request;
    ProxyLogins logins; // what this attempt used up
    ProxyWays ways;     // the run's, the one that asked current
    QString declined;   // what the run fails with when the user gives no login
};
