/*
 * Sorts what Qt reports about a reply and picks the sentence for one that broke off. BreakSeen
 * carries the error and what else was learned, such as an issuer from untrustedIssuer, to
 * transportFailureText; none of the functions keeps state.
 */
#include "download/TransportFailure.h"

#include "download/DownloadTexts.h"

#include <QSslCertificate>

bool isCompleteResponse(QNetworkReply::NetworkError error, bool hasStatus)
{
    // Relies on the numeric order of Qt's error codes: a 404 is ContentNotFoundError, inside the
    // first range. A 400 arrives as ProtocolInvalidOperationError, outside both ranges, so it is
    // named by itself.
    const bool statusError =
        (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    return error == QNetworkReply::NoError || (hasStatus && statusError);
}

ProxyBreak proxyBreakOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::UnknownNetworkError: return ProxyBreak::unreadableAnswer;
    case QNetworkReply::ProxyConnectionClosedError: return ProxyBreak::proxyClosed;
    default: return ProxyBreak::other;
    }
}

std::optional<QString> untrustedIssuer(const QList<QSslError> &errors)
{
    for (const QSslError &error : errors)
        switch (error.error()) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
            // The first matching error decides; an issuer without a common name gives an empty
            // string, not none.
            return error.certificate().issuerInfo(QSslCertificate::CommonName).value(0);
        default: break;
        }
    return std::nullopt;
}

QString transportFailureText(const BreakSeen &seen)
{
    if (seen.error == QNetworkReply::OperationCanceledError)
        return downloadText::silent(seen.transferTimeout);
    // Without a known authority, a failed handshake keeps Qt's text.
    if (seen.error == QNetworkReply::SslHandshakeFailedError && seen.untrustedAuthority)
        return downloadText::untrustedAuthority(*seen.untrustedAuthority);
    if (seen.error == QNetworkReply::ProxyConnectionClosedError && seen.proxyName)
        return downloadText::proxyClosed(*seen.proxyName);
    return seen.qtsText;
}
