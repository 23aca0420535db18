#pragma once

#include "download/ProxyAnswer.h"
#include "download/ProxyLoginSources.h"

#include <QString>
#include <QUrl>

#include <optional>

// How a request broke off before any response, as far as a proxy's login is concerned; the
// transport tells which.
enum class ProxyBreak {
    unreadableAnswer, // an answer it could not read: a proxy that asks for Negotiate alone, or
                      // one of the answers it reports alike for a refused login and other reasons
    proxyClosed,      // the proxy ended the connection during the tunnel's set-up
    other,            // anything else: no question of a login
};

// One request's exchange with a proxy that asks who is asking. Each source is offered once in a
// run, in the order of ProxyLoginSources, so that a refused login is never offered again. When
// none is left, or when the proxy asks again after a login, nothing is offered: the request
// ends, and next() says what follows. The thread never waits here: the user is asked by the
// run, between attempts. Only the proxy that asked is answered; the download server's own
// requests for a login never are. Knows nothing of the library that carries the requests.
class ProxyLoginExchange {
public:
    explicit ProxyLoginExchange(ProxyLoginSources &sources) : sources(sources) {}

    // `proxy` asks for a login on the way to `location`: the login the transport answers with;
    // none when it answers with nothing (next() then says what follows the request's end).
    std::optional<ProxyLogin> asked(const ProxyEndpoint &proxy, const QUrl &location);

    // The request broke off as `kind` says before any response, on its way through `proxy`
    // (none when direct): what follows instead of a failure, if anything. A proxy whose answer
    // could not be read may ask for Negotiate alone: it is sent the user's ticket, if there is one.
    std::optional<ProxyStep> afterABreak(ProxyBreak kind, const std::optional<ProxyEndpoint> &proxy);

    // Whether telling a refusal of the offered login apart needs the proxy's own answers (see
    // ProxyProbe): not for a ticket, which a proxy that asks again did not take.
    bool needsTheProxysAnswer() const;
    // What the proxy's own answers to the offered login show (next() is judgeTheLogin): none
    // when it was refused (the next source follows), else the failure to show; `transportsText`
    // is the transport's own for the end it saw.
    std::optional<QString> judged(const ProxyFinding &finding, const QString &transportsText) const;

    std::optional<ProxyStep> next() const { return following; }
    const ProxyEndpoint &askingProxy() const { return asking; }
    // The login offered in this request; there is one whenever next() is sendTheTicket or
    // judgeTheLogin.
    const ProxyLoginSources::Offer &offer() const { return *offered; }

private:
    ProxyLoginSources &sources;
    ProxyEndpoint asking;
    std::optional<ProxyLoginSources::Offer> offered;
    bool askedAgain = false;
    std::optional<ProxyStep> following;
};
