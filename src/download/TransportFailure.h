#pragma once

#include "download/ProxyLoginExchange.h"

#include <QList>
#include <QNetworkReply>
#include <QSslError>
#include <QString>

#include <chrono>
#include <optional>

// How a reply that ended without a complete response is told to the user, in one place.

// Qt turns a final status of 400 or more into one of its errors although the response is
// complete; for the session that is a complete response with a status other than 200.
bool isCompleteResponse(QNetworkReply::NetworkError error, bool hasStatus);

// What a break before any response means for a proxy's login: Qt reports most of a proxy's
// answers to CONNECT that it does not know (401, 403, 502, 504, a challenge for Negotiate
// alone, ...) as an unknown error, and a proxy that ends the connection during it as closed.
ProxyBreak proxyBreakOf(QNetworkReply::NetworkError error);

// The authority behind a chain that ends in no root the system trusts, when that is what the
// errors say: the issuer of the certificate that lacks one, or the self-signed root itself.
std::optional<QString> untrustedIssuer(const QList<QSslError> &errors);

// What a reply broke off with, besides Qt's own error and text.
struct BreakSeen {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString qtsText;
    std::optional<QString> untrustedAuthority; // from the TLS errors, see untrustedIssuer
    std::optional<QString> proxyName;          // the proxy the request went through, "host:port"
    std::chrono::milliseconds transferTimeout{};
};

// Qt's own text, unless the program's transfer time-out ended the reply (nothing else of the
// program's breaks one off), a proxy that the program names ended the connection, or the
// server's certificate came from an authority the system does not trust.
QString transportFailureText(const BreakSeen &seen);
