#pragma once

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

    bool operator==(const ProxySchemes &) const = default;
};

// The way a login goes to a proxy: a password in one of three schemes, or the user's own
// Kerberos ticket (Negotiate).
enum class ProxyScheme { basic, digest, ntlm, negotiate };
