// How a transfer ends: libcurl's word on it, what it waited for when time ran out, whether its
// body is proven whole, a proxy that did not answer in time, and on a Mac the system's verdict on
// a refused chain.

#include "download/transport/CurlHandles.h"

namespace {

// The ways of logging in that libcurl read from the proxy's challenges.
ProxySchemes offeredBy(CURL *easy)
{
    unsigned long offered = 0;
    curl_easy_getinfo(easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
    return ProxySchemes{(offered & CURLAUTH_BASIC) != 0, (offered & CURLAUTH_DIGEST) != 0,
                        (offered & CURLAUTH_NTLM) != 0, (offered & CURLAUTH_NEGOTIATE) != 0};
}

#ifdef Q_OS_MACOS
// The system's verdict on a chain it refused, when OpenSSL's own (which knows none of the
// system's roots here) failed too and libcurl reported that; none where the chain passed it, or
// where libcurl's own check of the name failed first.
std::optional<ChainFaults> systemVerdict(const TransferEnd &end, long verifyResult, const TlsSeen &seen,
                                         const QByteArray &extraCa)
{
    if (end.code != CURLE_PEER_FAILED_VERIFICATION || verifyResult == 0 || seen.chain.isEmpty())
        return std::nullopt;
    return judgeServerChain(seen.chain, seen.host, extraCa);
}
#endif

} // namespace

bool CurlTransfer::proxyOverdue()
{
    if (!proxyDeadline)
        return false;
    if (tunnelOpen()) {
        proxyDeadline.reset(); // its answer is over: the limits of the server's side apply
        return false;
    }
    if (std::chrono::steady_clock::now() < *proxyDeadline)
        return false;
    proxyLate = true;
    return true;
}

void CurlTransfer::giveUpOnTheProxy()
{
    if (done)
        return;
    if (!proxyOverdue()) {
        if (proxyDeadline) { // not open, and the timer came before the deadline
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*proxyDeadline - std::chrono::steady_clock::now());
            proxyTimer->start(int(std::max<qint64>(1, left.count())));
        }
        return;
    }
    // Nothing arrives to wake libcurl: the request is taken from it and ends here.
    curl_multi_remove_handle(handles->multi, handles->easy);
    finish(CURLE_OPERATION_TIMEDOUT);
}

void CurlTransfer::check()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(handles->multi, &left))
        if (message->msg == CURLMSG_DONE && !done)
            finish(message->data.result);
}

void CurlTransfer::finish(int code)
{
    done = true;
    timer->stop();
    proxyTimer->stop();
    TransferEnd end;
    end.code = code;
    end.stoppedByUs = stopped;
    curl_easy_getinfo(handles->easy, CURLINFO_HTTP_CONNECTCODE, &end.connectCode);
    curl_easy_getinfo(handles->easy, CURLINFO_OS_ERRNO, &end.osError);
    curl_easy_getinfo(handles->easy, CURLINFO_SSL_VERIFYRESULT, &end.verifyResult);
    curl_easy_getinfo(handles->easy, CURLINFO_PROXY_ERROR, &end.proxyError);
    end.proxyOffered = offeredBy(handles->easy);
    end.proxyAnswerLate = proxyLate;
    end.tunnelOpen = asked.proxy && tunnelOpen();
    end.proxyHead = proxyHead;
    end.certificate = handles->server.faults;
    end.serverBytes = handles->server.serverBytes;
    if (handles->httpsProxy) {
        curl_easy_getinfo(handles->easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &end.proxyVerifyResult);
        end.proxyCertificate = handles->proxy.faults;
    }
#ifdef Q_OS_MACOS
    // Blocks while the system checks, as the handshake's own check did.
    const bool beforeTheTunnel = handles->httpsProxy && !end.tunnelOpen;
    if (const std::optional<ChainFaults> system =
            systemVerdict(end, beforeTheTunnel ? end.proxyVerifyResult : end.verifyResult,
                          beforeTheTunnel ? handles->proxy : handles->server, handles->extraCa)) {
        (beforeTheTunnel ? end.proxyCertificate : end.certificate) = *system;
        end.judgedBySystem = true;
    }
#endif
    if (code == CURLE_OPERATION_TIMEDOUT)
        end.waited = waitedFor();
    takeTheHead(); // no body came: the last head is the response's
    end.host = final.location.host();
    end.bodyEndProven = end.code == CURLE_OK && endProven();
    if (!headHanded)
        end.head = final;
    // Posted: whoever hears of the end may let go of this transfer.
    QMetaObject::invokeMethod(
        this, [this, end] { ended(end); }, Qt::QueuedConnection);
}

TransferEnd::Waited CurlTransfer::waitedFor() const
{
    curl_off_t lookedUp = 0, connected = 0, secured = 0, answered = 0;
    curl_easy_getinfo(handles->easy, CURLINFO_NAMELOOKUP_TIME_T, &lookedUp);
    curl_easy_getinfo(handles->easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(handles->easy, CURLINFO_APPCONNECT_TIME_T, &secured);
    curl_easy_getinfo(handles->easy, CURLINFO_STARTTRANSFER_TIME_T, &answered);
    if (lookedUp == 0)
        return TransferEnd::Waited::nameLookup;
    if (asked.proxy && !tunnelOpen())
        return TransferEnd::Waited::proxyAnswer;
    if (secured == 0) {
        // TLS is set up once connected; libcurl counts a connection only once TLS is set up too,
        // so the TLS library's word on its start is taken where it gives one.
        const bool begun = handles->server.started ? *handles->server.started : connected > 0;
        return begun ? TransferEnd::Waited::tlsHandshake : TransferEnd::Waited::connection;
    }
    return answered == 0 ? TransferEnd::Waited::firstByte : TransferEnd::Waited::body;
}

bool CurlTransfer::tunnelOpen() const
{
    if (!asked.proxy->url.startsWith("socks")) {
        long tunnel = 0;
        curl_easy_getinfo(handles->easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
        return tunnel / 100 == 2;
    }
    // A SOCKS proxy has connected onwards once TLS with the server begins; where the TLS library
    // does not tell, its part is never known to be done, and its limit covers the handshake too.
    return handles->server.started.value_or(false);
}

bool CurlTransfer::endProven() const
{
    // libcurl fails a body that falls short of its length, or of its last chunk.
    if (final.headers.contains("content-length"))
        return true;
    long version = 0;
    curl_easy_getinfo(handles->easy, CURLINFO_HTTP_VERSION, &version);
    if (version == CURL_HTTP_VERSION_2_0)
        return false;
    // Only the server's own close_notify: an https:// proxy ends its session in order whenever
    // the server's side drops, however it drops.
    return final.headers.value("transfer-encoding").toLower().contains("chunked") || handles->server.closeNotify;
}
