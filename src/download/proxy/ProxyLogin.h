#pragma once

#include <QList>
#include <QString>

#include <optional>

// A login for a proxy that asks who is asking. Kept only in memory, for the one run it was
// given for; never written anywhere, never shown, never sent to anything but that proxy.
struct ProxyLogin {
    QString user;
    QString password;

    bool operator==(const ProxyLogin &) const = default;
};

// The ways of logging in that a proxy offered, as the library that carries the requests read
// them from its answer (every challenge, one to a field or several in one).
struct ProxySchemes {
    bool basic = false;
    bool digest = false;
    bool ntlm = false;
    bool negotiate = false;

    bool any() const { return basic || digest || ntlm || negotiate; }
    // A password can be given in one of them.
    bool takePassword() const { return basic || digest || ntlm; }
};

// The way a login goes to a proxy: a password in one of three schemes, or the user's own
// Kerberos ticket (Negotiate).
enum class ProxyScheme { basic, digest, ntlm, negotiate };

// Where a login comes from: the proxy setting, the system (the Mac's keychain), the user's own
// Kerberos ticket, or the user's typing.
enum class ProxyLoginSource { setting, system, ticket, user };

// A login a proxy took in this run, and how it went: offered to that proxy again, and to no
// other, for every later request of the run, so that a redirection's new tunnel to the same
// proxy never asks for what it was given a moment ago.
struct AcceptedProxyLogin {
    QString proxy;    // "host:port", as ProxyEndpoint names it
    ProxyLogin login; // empty for the ticket
    ProxyLoginSource source = ProxyLoginSource::user;
    ProxyScheme scheme = ProxyScheme::basic;

    bool operator==(const AcceptedProxyLogin &) const = default;
};

// A proxy's request for a login, as the user is asked it.
struct ProxyLoginRequest {
    QString host;
    quint16 port = 0;
    bool refused = false; // a login the user knows of (typed, written in the setting, kept in
                          // the keychain) was offered for it in this attempt and refused

    // "host:port", as every sentence names the proxy.
    QString proxyName() const;
};

// What a run has learned of a proxy's logins, carried from one download attempt to the next,
// so that each source is offered once: the login written in the proxy setting, the system's
// (the Mac's keychain), the user's own Kerberos ticket, and then the login the user typed for
// this attempt; and the logins the proxies took, which serve the rest of the run.
struct ProxyLogins {
    bool settingOffered = false;
    bool systemOffered = false;
    bool ticketOffered = false;
    std::optional<ProxyLogin> user;     // for the next attempt only
    QString userFor;                    // the proxy it was typed for, "host:port": offered to no other
    QList<AcceptedProxyLogin> accepted; // one for each proxy at most
};

// The login the system keeps for this proxy: on macOS the keychain's internet password for its
// host and port (what System Settings saves for a proxy that needs a password), the secure web
// proxy's item before the HTTP proxy's and the SOCKS proxy's, none for an empty password; none
// elsewhere.
std::optional<ProxyLogin> systemProxyLogin(const QString &host, quint16 port);
