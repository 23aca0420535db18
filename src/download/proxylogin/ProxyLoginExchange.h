#pragma once

#include "download/proxylogin/ProxyLoginSources.h"
#include "download/transport/ProxyAnswer.h"

#include <QString>
#include <QUrl>

#include <optional>

// What follows when a proxy did not open the tunnel.
struct ProxyTurn {
    enum class Kind {
        offer,      // a new request carries `offer` (a login or the ticket)
        askTheUser, // no source is left: the attempt ends, and the run asks the user
        fail,       // the run ends with `reason`, which names the proxy
    };
    Kind kind = Kind::fail;
    std::optional<ProxyLoginSources::Offer> offer;
    QString reason;
};

// The one decision when `proxy` did not open the tunnel to `location`, from what it answered
// (`finding`) and what the request carried (`carried`: none, or the login or ticket offered);
// `proxy` names how it is spoken to, which decides whether a password may go in the clear.
// A refusal uses the carried source up; the next source that can answer the schemes the proxy
// offers goes on a new request (a password never to a proxy that takes only Negotiate, the
// ticket only to one that takes it), and the user is asked when none is left. A request is
// never repeated without a new login. Any other answer is a failure that names the proxy, never
// a wrong password. Knows nothing of the library that carries the requests.
ProxyTurn afterTheProxysAnswer(const ProxyFinding &finding, const std::optional<ProxyLoginSources::Offer> &carried,
                               ProxyLoginSources &sources, const ProxyRoute &proxy, const QUrl &location);
