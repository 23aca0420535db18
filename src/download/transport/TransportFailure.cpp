#include "download/transport/TransportFailure.h"

#include "download/texts/DownloadTexts.h"

#include <curl/curl.h>

#include <cerrno>

namespace {

// The verdicts of OpenSSL's chain check that mean an authority nobody here trusts.
bool untrustedChain(long verifyResult)
{
    switch (verifyResult) {
    case 2:  // unable to get issuer certificate
    case 18: // self-signed certificate
    case 19: // self-signed certificate in the chain
    case 20: // unable to get local issuer certificate
    case 21: // unable to verify the first certificate
    case 27: // certificate not trusted
        return true;
    default: return false;
    }
}

using downloadText::CertificateFault;

// What is wrong with a peer's certificate, from what the TLS hooks or the system found of its
// chain and the TLS library's verdict on it (which the system's, where it judged, replaces).
CertificateFault certificateFault(const ChainFaults &found, long verifyResult, bool judgedBySystem)
{
    // An authority nobody here trusts is blamed only when it is the chain's one fault: a wrong
    // name or date on the peer's own certificate comes first.
    if (found.nameMismatch)
        return CertificateFault::name;
    if (found.expired)
        return CertificateFault::expired;
    if (found.notYetValid)
        return CertificateFault::notYetValid;
    if (found.revoked)
        return CertificateFault::revoked;
    if (found.authorityUntrusted || (!judgedBySystem && untrustedChain(verifyResult)))
        return CertificateFault::untrustedAuthority;
    if (judgedBySystem)
        return CertificateFault::other;
    switch (verifyResult) {
    case 0:  // the chain passed: libcurl's own check of the name failed,
    case 1:  // which it records as unspecified
    case 62: // the TLS library's check of the name
        return CertificateFault::name;
    case 9: return CertificateFault::notYetValid;
    case 10: return CertificateFault::expired;
    case 23: return CertificateFault::revoked;
    default: return CertificateFault::other;
    }
}

QString verificationText(const TransferEnd &end)
{
    switch (certificateFault(end.certificate, end.verifyResult, end.judgedBySystem)) {
    case CertificateFault::name: return downloadText::hostNameMismatch();
    case CertificateFault::expired: return downloadText::tlsFailed(QStringLiteral("Das Zertifikat ist abgelaufen"));
    case CertificateFault::notYetValid:
        return downloadText::tlsFailed(QStringLiteral("Das Zertifikat ist noch nicht gültig"));
    case CertificateFault::revoked: return downloadText::tlsFailed(QStringLiteral("Das Zertifikat wurde widerrufen"));
    case CertificateFault::untrustedAuthority: return downloadText::untrustedAuthority(end.certificate.authority);
    case CertificateFault::other: break;
    }
    return downloadText::tlsFailed(QStringLiteral("Das Zertifikat des Servers ist ungültig"));
}

// An https:// proxy's own certificate, refused before it was asked for the tunnel: told with
// the proxy's name, never as the download server's.
QString proxyVerificationText(const QString &proxy, const TransferEnd &end)
{
    return downloadText::proxyCertificateRefused(
        proxy, certificateFault(end.proxyCertificate, end.proxyVerifyResult, end.judgedBySystem),
        end.proxyCertificate.authority);
}

// What a SOCKS proxy said when it would not connect to the server.
std::optional<downloadText::SocksRefusal> socksRefusal(long proxyError)
{
    using downloadText::SocksRefusal;
    switch (proxyError) {
    case CURLPX_REPLY_NOT_ALLOWED:
    case CURLPX_REQUEST_FAILED: // SOCKS4: "request rejected or failed"
        return SocksRefusal::notAllowed;
    case CURLPX_REPLY_CONNECTION_REFUSED: return SocksRefusal::serverRefused;
    case CURLPX_REPLY_HOST_UNREACHABLE:
    case CURLPX_REPLY_NETWORK_UNREACHABLE:
    case CURLPX_REPLY_TTL_EXPIRED: return SocksRefusal::noRoute;
    case CURLPX_REPLY_GENERAL_SERVER_FAILURE: return SocksRefusal::generalFailure;
    case CURLPX_REPLY_COMMAND_NOT_SUPPORTED:
    case CURLPX_REPLY_ADDRESS_TYPE_NOT_SUPPORTED: return SocksRefusal::notSupported;
    default: return std::nullopt;
    }
}

} // namespace

std::optional<ProxyFinding> tunnelRefusal(const BreakSeen &seen)
{
    // Direct, or the tunnel was open, or the proxy's answer never ended: no refusal to read.
    if (!seen.proxyName || seen.end.connectCode / 100 == 2 || seen.end.proxyAnswerLate)
        return std::nullopt;
    // A SOCKS5 proxy takes a user name and password, and says when it wants one or refuses it.
    if (seen.socks)
        return seen.end.code == CURLE_PROXY
                       && (seen.end.proxyError == CURLPX_NO_AUTH || seen.end.proxyError == CURLPX_USER_REJECTED)
                   ? std::optional(ProxyFinding{ProxyFinding::Kind::refused, 407, ProxySchemes{.basic = true}})
                   : std::nullopt;
    if (!seen.end.proxyHead.isEmpty())
        return judgeProxyAnswer(seen.end.proxyHead, seen.end.proxyOffered);
    // The proxy ended the connection before it answered the latest CONNECT.
    if (seen.end.code == CURLE_GOT_NOTHING || seen.end.code == CURLE_RECV_ERROR || seen.end.code == CURLE_SEND_ERROR)
        return ProxyFinding{ProxyFinding::Kind::closed, 0, {}};
    return std::nullopt;
}

bool wayUnreachable(const BreakSeen &seen)
{
    const TransferEnd &end = seen.end;
    if (!seen.proxyName)
        return end.code == CURLE_COULDNT_CONNECT || end.code == CURLE_COULDNT_RESOLVE_HOST;
    // Through a proxy the program connects only to the proxy: it did not take the connection,
    // is not known by its name, or did not answer before the limit (or never ended its answer).
    // A proxy that answered was reached, whatever it said.
    if (end.proxyAnswerLate)
        return true;
    if (end.connectCode != 0 || end.tunnelOpen || !end.proxyHead.isEmpty() || seen.written > 0)
        return false;
    return end.code == CURLE_COULDNT_CONNECT || end.code == CURLE_COULDNT_RESOLVE_PROXY
           || end.code == CURLE_OPERATION_TIMEDOUT;
}

QString transportFailureText(const BreakSeen &seen)
{
    const TransferEnd &end = seen.end;
    const QString proxy = seen.proxyName.value_or(QString());
    // Where the request was when it ended: a redirection's target is named, not the first host.
    const QString host = end.host.isEmpty() ? seen.host : end.host;
    if (end.proxyAnswerLate)
        return downloadText::proxySilent(proxy);
    // Before the tunnel there is no TLS with the server: a refused certificate is the proxy's.
    if (seen.tlsToProxy && end.connectCode / 100 != 2
        && (end.code == CURLE_PEER_FAILED_VERIFICATION
            || (end.code == CURLE_SSL_CONNECT_ERROR && end.proxyCertificate.authorityUntrusted)))
        return proxyVerificationText(proxy, end);
    // The proxy opened the tunnel, and what came through it was no TLS at all, or nothing.
    const bool emptyTunnel = seen.proxyName && !seen.socks && end.connectCode / 100 == 2 && seen.written == 0;
    if (emptyTunnel && end.serverBytes != TransferEnd::ServerBytes::tls && !end.certificate.authorityUntrusted
        && (end.code == CURLE_SSL_CONNECT_ERROR || end.code == CURLE_GOT_NOTHING || end.code == CURLE_RECV_ERROR
            || end.code == CURLE_SEND_ERROR))
        return downloadText::proxyBrokeTheTunnel(
            proxy, end.serverBytes == TransferEnd::ServerBytes::unknown
                       ? std::nullopt
                       : std::optional(end.serverBytes == TransferEnd::ServerBytes::notTls));
    switch (end.code) {
    case CURLE_OPERATION_TIMEDOUT:
        switch (end.waited) {
        case TransferEnd::Waited::nameLookup:
        case TransferEnd::Waited::connection:
        case TransferEnd::Waited::proxyAnswer:
            // Through a proxy the program looks up and connects to the proxy only.
            if (seen.proxyName)
                return downloadText::proxySilent(proxy);
            if (end.waited == TransferEnd::Waited::nameLookup)
                return downloadText::lookupSlow(host, seen.transferTimeout);
            return downloadText::connectionSlow(host, seen.transferTimeout);
        case TransferEnd::Waited::tlsHandshake: return downloadText::handshakeSlow(host, seen.transferTimeout);
        case TransferEnd::Waited::firstByte: return downloadText::answerSlow(host, seen.transferTimeout);
        case TransferEnd::Waited::body: break;
        }
        return downloadText::silent(host, seen.transferTimeout);
    case CURLE_COULDNT_RESOLVE_PROXY: return downloadText::proxyNotFound(proxy);
    case CURLE_COULDNT_RESOLVE_HOST: return downloadText::hostNotFound(host);
    case CURLE_COULDNT_CONNECT:
        // Through a proxy the program connects only to the proxy; the server is its business.
        if (seen.proxyName)
            return downloadText::proxyUnreachable(proxy);
        return end.osError == ECONNREFUSED ? downloadText::connectionRefused()
                                           : downloadText::transportFailed(end.code);
    case CURLE_PEER_FAILED_VERIFICATION: return verificationText(end);
    case CURLE_SSL_CONNECT_ERROR:
        if (end.certificate.authorityUntrusted)
            return verificationText(end);
        return downloadText::tlsFailed(QString());
    // The run follows redirections itself and refuses one to anything but HTTPS before it asks:
    // what libcurl finds unsupported now is an answer that is no HTTP (HTTP/0.9, an unknown
    // version, a status of four digits).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY: return downloadText::unexpectedResponse();
    // An encoding the transport cannot decode, though identity was asked for.
    case CURLE_BAD_CONTENT_ENCODING: return downloadText::encodedBody();
    case CURLE_PARTIAL_FILE: return downloadText::cutShort(seen.written, seen.expected);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        if (seen.proxyName && seen.written == 0 && end.connectCode == 0 && !end.tunnelOpen)
            return downloadText::proxyClosed(proxy);
        return downloadText::connectionClosed();
    case CURLE_PROXY:
        if (end.proxyError == CURLPX_RESOLVE_HOST) // a SOCKS proxy that is given the server's address
            return downloadText::hostNotFound(host);
        if (const std::optional<downloadText::SocksRefusal> reason = socksRefusal(end.proxyError))
            return downloadText::socksProxyRefused(proxy, *reason);
        return downloadText::proxyClosed(proxy);
    default: return downloadText::transportFailed(end.code);
    }
}
