#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The first token of HTTP Negotiate (SPNEGO with Kerberos) for the proxy on `host`, made from
// the user's own Kerberos ticket for the service HTTP@host; none when the user has no ticket or
// the realm knows no such service. Made only to learn whether the ticket is usable before it is
// offered: the transport makes the tokens it sends itself. Kept in memory only, like every login.
std::optional<QByteArray> negotiateToken(const QString &host);
