#pragma once

#include "download/proxylogin/ProxyLoginSources.h"
#include "download/transport/ProxyAnswer.h"

#include <QString>
#include <QUrl>

#include <optional>

// Why the run ends at a proxy that did not open the tunnel, with what its sentence names.
struct ProxyCause {
    enum class Kind {
        refusedTarget,     // it refused the way to the download server (`status`)
        cannotReachServer, // the download server is out of its reach (`status`, 500 and more)
        cannotFindServer,  // it found no way to `host`
        closed,            // it ended the connection, or answered what no proxy answers
        offersNoLogin,     // it asks for a login without naming any way to give it
        loginCannotCarry,  // no scheme it offers carries the login's `characters`
        needsTicket,       // it takes only Kerberos, and the user holds no ticket for it
        refusedTicket,     // it takes only Kerberos, and refused the user's ticket
    };
    Kind kind = Kind::closed;
    QString proxy; // "host:port"
    int status = 0;
    QString host;
    QString characters;

    bool operator==(const ProxyCause &) const = default;
};

// The sentence the user reads for `cause`: the one place the proxy's refusals are put in words.
QString toldAs(const ProxyCause &cause);

// What follows when a proxy did not open the tunnel.
struct ProxyTurn {
    enum class Kind {
        offer,      // a new request carries `offer` (a login or the ticket)
        askTheUser, // no source is left: the attempt ends, and the run asks the user
        fail,       // the run ends for `cause`
    };
    Kind kind = Kind::fail;
    std::optional<ProxyLoginSources::Offer> offer;
    ProxyCause cause;

    bool operator==(const ProxyTurn &) const = default;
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
