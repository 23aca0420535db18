#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The first token of HTTP Negotiate (SPNEGO with Kerberos) for the proxy on `host`, made from
// the user's own Kerberos ticket for the service HTTP@host; none when the user has no ticket or
// the realm knows no such service. Qt chooses Negotiate for a proxy's tunnel only when it can
// test the ticket for the proxy's host name, which its tunnel code never gives it; the session
// therefore sends this token itself, on each new connection (a token is good once), and only to
// a proxy that asked. Kept in memory only, like every login.
std::optional<QByteArray> negotiateToken(const QString &host);
