#pragma once

#include "download/ProxyLoginSources.h"
#include "download/ProxyProbe.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAuthenticator;

// One request's exchange with a proxy that asks who is asking. Each source is offered once in a
// run, in the order of ProxyLoginSources, so that a refused login is never offered again. When
// none is left, or when the proxy asks again after a login, nothing is offered: Qt ends the
// request, and its end says what follows. The thread never waits here: the user is asked by
// the run, between attempts. Only the proxy that asked is answered; the download server's own
// requests for a login never are.
class ProxyLoginExchange {
public:
    explicit ProxyLoginExchange(ProxyLoginSources &sources) : sources(sources) {}

    // Qt asks for `proxy`'s login on the way to `location`.
    void answer(const QNetworkProxy &proxy, QAuthenticator &authenticator, const QUrl &location);

    // The request broke off with `error` before any response, on its way through `proxy` (none
    // when direct): what follows instead of a failure, if anything. A proxy that asks for
    // Negotiate alone, which Qt cannot answer and reports as an answer it cannot read, is sent
    // the user's ticket, if there is one.
    std::optional<ProxyStep> afterABreak(QNetworkReply::NetworkError error, const std::optional<QNetworkProxy> &proxy);

    // The offered login may have been refused (next() is judgeTheLogin): a ticket the proxy did
    // not take is; a Basic login is tried once more on a connection of the program's own, to
    // tell a refusal from the proxy's other answers that Qt reports alike for `reply`. `judged`
    // then hears, on `parent`'s thread, none for a refusal (the next source is tried), else the
    // failure to show.
    void judgeTheOffer(const QNetworkReply &reply, QObject *parent,
                       std::function<void(const std::optional<QString> &)> judged) const;

    std::optional<ProxyStep> next() const { return following; }
    const QNetworkProxy &askingProxy() const { return asking; }
    // The login offered in this request; there is one whenever next() is sendTheTicket or
    // judgeTheLogin.
    const ProxyLoginSources::Offer &offer() const { return *offered; }

private:
    ProxyLoginSources &sources;
    QNetworkProxy asking;
    std::optional<ProxyLoginSources::Offer> offered;
    bool askedAgain = false;
    std::optional<ProxyStep> following;
};
