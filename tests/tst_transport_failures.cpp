// How a download that broke off is told, row by row and without a server: fed with what the
// transport reports (libcurl's code, the proxy's answer to CONNECT, what came through the tunnel,
// what the TLS library found wrong with the server's certificate). Each proxy failure gets its
// own sentence naming the proxy, and only a way that could not be reached gives way to the next;
// then the whole message when the run's last way fails after others; then each certificate fault
// named for what it is. The real proxies are in tst_proxy, the real servers in
// tst_download_session.

#include "TestMain.h"
#include "download/proxylogin/ProxyLoginExchange.h"
#include "download/texts/DownloadTexts.h"
#include "download/transport/TransportFailure.h"

#include <curl/curl.h>

#include <QTest>

#include <cerrno>

namespace {

// Builds the record of a broken transfer by hand and compares the sentence a user would read with
// the expected one. A BreakSeen from through() is passed to told(), which first looks for a
// refusal by the proxy and otherwise asks transportFailureText; the certificate tests call the
// latter directly. Beside the text, wayUnreachable tells whether the next way may be tried. The
// last test checks how toldAfterTheWays puts earlier failures in front of the final reason. Slots
// come in pairs: the _data slot fills the rows that its namesake fetches by column name.
const QUrl location(QStringLiteral("https://download.example/downloads/zandorup_client_latest.pkg"));
const ProxyEndpoint proxy{QStringLiteral("proxy.example"), 3128};

using Bytes = TransferEnd::ServerBytes;

// What the transport reported for a request through the proxy (or direct, `direct`).
BreakSeen through(int code, long connectCode = 0, const QByteArray &proxyHead = {}, Bytes bytes = Bytes::none,
                  bool direct = false)
{
    TransferEnd end;
    end.code = code;
    end.connectCode = connectCode;
    end.proxyHead = proxyHead;
    end.serverBytes = bytes;
    // CURLE_COULDNT_CONNECT alone does not say why the connection failed. The system's error does,
    // and ECONNREFUSED is what lets the direct row be told as a refused connection.
    end.osError = code == CURLE_COULDNT_CONNECT ? ECONNREFUSED : 0;
    // Filled by position, so a new member in BreakSeen shifts these values. Without a proxy name
    // the request counts as direct. The 60 seconds are the limit that the rows on time running out
    // expect to find in their sentences.
    return BreakSeen{end,   location.host(),          direct ? std::nullopt : std::optional(proxy.name()),
                     false, std::chrono::seconds(60), 0,
                     -1};
}

// What the transport reported for a request through a SOCKS proxy that refused it with `said`.
BreakSeen socksSaid(long said)
{
    // libcurl reports a failed proxy handshake with the one code CURLE_PROXY and gives the reason
    // apart from it, as a CURLPX_ value. That value is what the SOCKS rows differ in.
    BreakSeen seen = through(CURLE_PROXY);
    seen.socks = true;
    seen.end.proxyError = said;
    return seen;
}

// An HTTP proxy whose answer to CONNECT was still going on at the proxy's limit.
BreakSeen answerNeverEnded()
{
    // The abort comes from a callback, not from libcurl's own timeout, and a complete 407 head is
    // already there. proxyAnswerLate has to outweigh both: the row expects a silent proxy, not a
    // request for a login.
    BreakSeen seen = through(CURLE_ABORTED_BY_CALLBACK, 407, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    seen.end.proxyAnswerLate = true;
    seen.end.proxyOffered.basic = true;
    return seen;
}

// As an attempt tells it: the proxy's own answer first, read as the login exchange reads it.
QString told(const BreakSeen &seen)
{
    // The order matters: a failed CONNECT also leaves a general libcurl error behind, and the
    // proxy's own answer explains more than that code does.
    if (const std::optional<ProxyFinding> refusal = tunnelRefusal(seen)) {
        ProxyLoginSources sources(ProxyLogins(),
                                  ProxyLoginLookups{[](const ProxyEndpoint &) { return std::optional<ProxyLogin>(); },
                                                    [](const ProxyEndpoint &) { return false; }});
        return toldAs(afterTheProxysAnswer(*refusal, std::nullopt, sources,
                                           ProxyRoute{proxy, QStringLiteral("http"), {}}, location)
                          .cause);
    }
    // Reached when the proxy refused nothing, such as a proxy that could not be connected to, or a
    // failure after the tunnel was open.
    return transportFailureText(seen);
}

QByteArray squidAnswer(int status, const QByteArray &reason, const QByteArray &error)
{
    // Squid names its reason in X-Squid-Error, which the status does not reveal. The blank line at
    // the end completes the head, as in a real answer.
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nServer: squid/5.7\r\nX-Squid-Error: " + error
           + "\r\n\r\n";
}

ProxyRoute route(const QString &host, quint16 port)
{
    return ProxyRoute{ProxyEndpoint{host, port}};
}

} // namespace

// Needed for these types to be used as columns; it has to stand outside the unnamed namespace and
// before the first use in a slot.
Q_DECLARE_METATYPE(BreakSeen)
Q_DECLARE_METATYPE(ChainFaults)
Q_DECLARE_METATYPE(ProxyWays)

class TransportFailuresTest : public QObject {
    Q_OBJECT

private slots:
    void eachProxyFailureIsToldForWhatItIs_data()
    {
        QTest::addColumn<BreakSeen>("seen");
        QTest::addColumn<QString>("told");
        // False whenever somebody answered, even with a refusal: the next way is for a proxy or
        // server that could not be reached, not for one that said no.
        QTest::addColumn<bool>("unreachable"); // the next way is tried
        const QString name = proxy.name();
        const QString host = location.host();

        // The proxy answered CONNECT: the download server is out of its reach, or unknown to it.
        QTest::newRow("502 Bad Gateway") << through(CURLE_RECV_ERROR, 502, "HTTP/1.1 502 Bad Gateway\r\n\r\n")
                                         << downloadText::proxyCannotReachServer(name, 502) << false;
        // The status is the same 503 as in the DNS row below. ERR_CONNECT_FAIL keeps it with the
        // failures to reach the server, while ERR_DNS_FAIL makes it an unknown name.
        QTest::newRow("squid's 503: the server refused it")
            << through(CURLE_RECV_ERROR, 503, squidAnswer(503, "Service Unavailable", "ERR_CONNECT_FAIL 111"))
            << downloadText::proxyCannotReachServer(name, 503) << false;
        QTest::newRow("504 Gateway Timeout") << through(CURLE_RECV_ERROR, 504, "HTTP/1.1 504 Gateway Timeout\r\n\r\n")
                                             << downloadText::proxyCannotReachServer(name, 504) << false;
        // Status 500 by itself would say little. Together with ERR_CANNOT_FORWARD it is told as a
        // name the proxy could not resolve, so the sentence names the server's host as well.
        QTest::newRow("squid's 500 for a name it cannot resolve")
            << through(CURLE_RECV_ERROR, 500, squidAnswer(500, "Internal Server Error", "ERR_CANNOT_FORWARD 0"))
            << downloadText::proxyCannotFindServer(name, host) << false;
        QTest::newRow("squid's DNS failure")
            << through(CURLE_RECV_ERROR, 503, squidAnswer(503, "Service Unavailable", "ERR_DNS_FAIL 0"))
            << downloadText::proxyCannotFindServer(name, host) << false;
        // A 403 is a decision by the proxy, so it is told as a refused target, and trying another
        // way would go around that decision.
        QTest::newRow("the site refused by the company")
            << through(CURLE_RECV_ERROR, 403, "HTTP/1.1 403 Forbidden\r\n\r\n")
            << downloadText::proxyRefusedTarget(name, 403) << false;

        // The proxy itself: not there, unknown, silent.
        QTest::newRow("the proxy refuses the connection")
            << through(CURLE_COULDNT_CONNECT) << downloadText::proxyUnreachable(name) << true;
        QTest::newRow("the proxy's name unknown")
            << through(CURLE_COULDNT_RESOLVE_PROXY) << downloadText::proxyNotFound(name) << true;
        // The lambda is called on the spot: the builder has no parameter for what was waited on,
        // and the record has to be complete before it is streamed into the row.
        QTest::newRow("no answer to CONNECT in time") << [] {
            BreakSeen seen = through(CURLE_OPERATION_TIMEDOUT);
            // Without this the record says just that time ran out. It places the wait at the
            // proxy, so the proxy is named as silent and the next way is tried.
            seen.end.waited = TransferEnd::Waited::proxyAnswer;
            return seen;
        }() << downloadText::proxySilent(name) << true;
        // Gives the same sentence and the same next step as no answer at all: an answer that does
        // not finish in time is of no use.
        QTest::newRow("an answer to CONNECT that never ends")
            << answerNeverEnded() << downloadText::proxySilent(name) << true;

        // A SOCKS proxy's refusal, by its reason.
        using downloadText::SocksRefusal;
        QTest::newRow("SOCKS5: not allowed by its rules")
            << socksSaid(CURLPX_REPLY_NOT_ALLOWED) << downloadText::socksProxyRefused(name, SocksRefusal::notAllowed)
            << false;
        // A SOCKS4 rejection comes without the finer reasons SOCKS5 has, so it shares the sentence
        // for a connection the proxy does not allow.
        QTest::newRow("SOCKS4: rejected") << socksSaid(CURLPX_REQUEST_FAILED)
                                          << downloadText::socksProxyRefused(name, SocksRefusal::notAllowed) << false;
        // The proxy worked and the server behind it refused, so the sentence must tell the two
        // apart, and the proxy does not count as unreachable.
        QTest::newRow("SOCKS5: the server refused the connection")
            << socksSaid(CURLPX_REPLY_CONNECTION_REFUSED)
            << downloadText::socksProxyRefused(name, SocksRefusal::serverRefused) << false;
        QTest::newRow("SOCKS5: no route to the server")
            << socksSaid(CURLPX_REPLY_HOST_UNREACHABLE) << downloadText::socksProxyRefused(name, SocksRefusal::noRoute)
            << false;
        QTest::newRow("SOCKS5: general failure")
            << socksSaid(CURLPX_REPLY_GENERAL_SERVER_FAILURE)
            << downloadText::socksProxyRefused(name, SocksRefusal::generalFailure) << false;
        QTest::newRow("SOCKS5: the command not supported")
            << socksSaid(CURLPX_REPLY_COMMAND_NOT_SUPPORTED)
            << downloadText::socksProxyRefused(name, SocksRefusal::notSupported) << false;
        // This lookup failed on this machine before the proxy was asked to connect, so the
        // sentence names the download host and not the proxy.
        QTest::newRow("SOCKS: the server's name unknown here")
            << socksSaid(CURLPX_RESOLVE_HOST) << downloadText::hostNotFound(host) << false;
        QTest::newRow("SOCKS: the connection closed")
            << socksSaid(CURLPX_CLOSED) << downloadText::proxyClosed(name) << false;

        // The tunnel open, and then: nothing, no TLS, or TLS that failed on its own.
        QTest::newRow("the tunnel closed at once")
            << through(CURLE_SSL_CONNECT_ERROR, 200) << downloadText::proxyBrokeTheTunnel(name, false) << false;
        // A refused CONNECT also arrives as CURLE_RECV_ERROR. The connect code separates them: 200
        // means the tunnel was open, so it broke afterwards.
        QTest::newRow("the tunnel closed, told as a failed receive")
            << through(CURLE_RECV_ERROR, 200) << downloadText::proxyBrokeTheTunnel(name, false) << false;
        // Same code and same 200 as the closed tunnel; the difference is that something came
        // through which was not TLS. That is the true in proxyBrokeTheTunnel, against false when
        // nothing came.
        QTest::newRow("garbage through the tunnel") << through(CURLE_SSL_CONNECT_ERROR, 200, {}, Bytes::notTls)
                                                    << downloadText::proxyBrokeTheTunnel(name, true) << false;
        // With no word on what came through, neither true nor false would be honest, so the third
        // state, nullopt, is passed on.
        QTest::newRow("a TLS library that does not tell")
            << through(CURLE_SSL_CONNECT_ERROR, 200, {}, Bytes::unknown)
            << downloadText::proxyBrokeTheTunnel(name, std::nullopt) << false;
        // TLS bytes came from the far end, so the tunnel did its work. The failure is told as the
        // server's and the proxy is not mentioned.
        QTest::newRow("the server's TLS failed behind the tunnel")
            << through(CURLE_SSL_CONNECT_ERROR, 200, {}, Bytes::tls) << downloadText::tlsFailed(QString()) << false;
        // The tunnel stands and TLS has been seen, so the silent side is the server. What was
        // waited on is left unset, which gives the general sentence with host and limit.
        QTest::newRow("the server silent behind the tunnel")
            << through(CURLE_OPERATION_TIMEDOUT, 200, {}, Bytes::tls)
            << downloadText::silent(host, std::chrono::seconds(60)) << false;

        // Each limit told by what it waited on, naming the host waited for.
        const auto ranOut = [](TransferEnd::Waited waited, bool direct, long connectCode = 0) {
            // The code and the missing server bytes are the same in these rows, so the sentence
            // can depend on just three things: the stage waited on, whether a proxy was used, and
            // its connect code.
            BreakSeen seen = through(CURLE_OPERATION_TIMEDOUT, connectCode, {}, Bytes::none, direct);
            seen.end.waited = waited;
            return seen;
        };
        using Waited = TransferEnd::Waited;
        // Must equal the limit that through() puts into the record, since the expected sentences
        // state it.
        const std::chrono::seconds minute(60);
        // Slow is not the same as unreachable: the four direct rows on time running out each have
        // their own sentence, but none of them lets the next way be tried.
        QTest::newRow("direct: the name lookup ran out")
            << ranOut(Waited::nameLookup, true) << downloadText::lookupSlow(host, minute) << false;
        QTest::newRow("direct: the connection ran out")
            << ranOut(Waited::connection, true) << downloadText::connectionSlow(host, minute) << false;
        QTest::newRow("direct: the TLS handshake ran out")
            << ranOut(Waited::tlsHandshake, true) << downloadText::handshakeSlow(host, minute) << false;
        QTest::newRow("direct: the first byte ran out")
            << ranOut(Waited::firstByte, true) << downloadText::answerSlow(host, minute) << false;
        // The same stage as in the direct row above, with another meaning: through a proxy the
        // name being looked up is the proxy's. So the proxy is told as silent and the next way is
        // tried.
        QTest::newRow("the proxy's name lookup ran out")
            << ranOut(Waited::nameLookup, false) << downloadText::proxySilent(name) << true;
        QTest::newRow("a SOCKS proxy that did not connect onwards in time")
            << ranOut(Waited::proxyAnswer, false) << downloadText::proxySilent(name) << true;
        // The connect code 200 shows that the proxy has done its part, so the slow handshake is
        // the server's and the proxy does not count as unreachable.
        QTest::newRow("through the tunnel: the server's TLS handshake ran out")
            << ranOut(Waited::tlsHandshake, false, 200) << downloadText::handshakeSlow(host, minute) << false;
        QTest::newRow("a redirection's target not found") <<
            [] {
                BreakSeen seen = through(CURLE_COULDNT_RESOLVE_HOST, 0, {}, Bytes::none, true);
                // After a redirection the host that failed is not the one first asked for. The
                // end's own host takes precedence over location's, or the sentence would name a
                // server that was found.
                seen.end.host = QStringLiteral("mirror.example");
                return seen;
            }() << downloadText::hostNotFound(QStringLiteral("mirror.example"))
                                                          << true;

        // The direct way.
        QTest::newRow("direct: refused") << through(CURLE_COULDNT_CONNECT, 0, {}, Bytes::none, true)
                                         << downloadText::connectionRefused() << true;
        // The same libcurl code as in the redirection row, but end.host is left empty, so the name
        // falls back to the host of the original address.
        QTest::newRow("direct: the server's name unknown")
            << through(CURLE_COULDNT_RESOLVE_HOST, 0, {}, Bytes::none, true) << downloadText::hostNotFound(host)
            << true;
        // Nothing says which stage was waited on, so the general sentence is expected. A time
        // limit on the direct way does not count as unreachable.
        QTest::newRow("direct: the server silent") << through(CURLE_OPERATION_TIMEDOUT, 0, {}, Bytes::none, true)
                                                   << downloadText::silent(host, std::chrono::seconds(60)) << false;
    }

    void eachProxyFailureIsToldForWhatItIs()
    {
        QFETCH(BreakSeen, seen);
        QFETCH(QString, told);
        QFETCH(bool, unreachable);
        // The leading :: is needed: QFETCH has declared a local QString called told, which hides
        // the function of that name.
        QCOMPARE(::told(seen), told);
        QCOMPARE(wayUnreachable(seen), unreachable);
    }

    // A certificate's fault, as OpenSSL (and LibreSSL) report it: libcurl's code, the verdict on
    // the chain, and what the program found wrong with the server's own certificate besides.
    void eachCertificateFaultIsNamed_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<long>("verdict");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("leaf"); // "name", "expired", "not yet valid", or nothing
        QTest::addColumn<QString>("told");
        const QString name = downloadText::hostNameMismatch();
        const QString expired = downloadText::tlsFailed(QStringLiteral("Das Zertifikat ist abgelaufen"));
        const QString early = downloadText::tlsFailed(QStringLiteral("Das Zertifikat ist noch nicht gültig"));
        const QString testCa = downloadText::untrustedAuthority(QStringLiteral("Test CA"));
        // Held as an int because the column is one: Qt Test checks the type of a streamed value
        // against its column, and a bare CURLcode would not match. The 20L style of the verdicts
        // has the same reason, for long.
        const int failed = CURLE_PEER_FAILED_VERIFICATION;

        QTest::newRow("an authority nobody trusts, its one fault") << failed << 20L << "Test CA"
                                                                   << "" << testCa;
        QTest::newRow("self-signed, its one fault") << failed << 18L << "Test CA"
                                                    << "" << testCa;
        // Depending on when the chain is rejected, libcurl may report the failed handshake instead
        // of the failed verification. The verdict is the same 20, so the sentence must be the same
        // too.
        QTest::newRow("told while TLS was set up") << int(CURLE_SSL_CONNECT_ERROR) << 20L << "Test CA"
                                                   << "" << testCa;
        // No name is known, but the verdict alone is enough to tell an untrusted authority; the
        // sentence is built with an empty name.
        QTest::newRow("no authority named") << failed << 21L << ""
                                            << "" << downloadText::untrustedAuthority({});
        // OpenSSL gives one verdict, here 20 for the authority. The mismatch found in the server's
        // own certificate comes first, because trusting the authority would not cure it.
        QTest::newRow("an untrusted authority and another name") << failed << 20L << "Test CA"
                                                                 << "name" << name;
        // As with the name, the certificate's own fault wins over verdict 18: the user reads that
        // it has expired, not that its issuer is unknown.
        QTest::newRow("an untrusted authority, expired") << failed << 18L << "Test CA"
                                                         << "expired" << expired;
        QTest::newRow("an untrusted authority, not yet valid") << failed << 20L << "Test CA"
                                                               << "not yet valid" << early;
        // Verdict 0 means that OpenSSL had nothing against the chain, while libcurl still failed
        // the verification. What is left is the host name, which libcurl compares on its own.
        QTest::newRow("a trusted chain, another name (libcurl's own check)") << failed << 0L << ""
                                                                             << "" << name;
        QTest::newRow("a trusted chain, another name (OpenSSL's check)") << failed << 62L << ""
                                                                         << "" << name;
        // Nothing was found besides the verdict (the leaf is empty), so the expiry has to be read
        // from the verdict 10 itself.
        QTest::newRow("a trusted chain, expired") << failed << 10L << ""
                                                  << "" << expired;
        QTest::newRow("a trusted chain, not yet valid") << failed << 9L << ""
                                                        << "" << early;
        QTest::newRow("revoked") << failed << 23L << ""
                                 << "" << downloadText::tlsFailed(QStringLiteral("Das Zertifikat wurde widerrufen"));
    }

    // On a Mac OpenSSL holds none of the system's roots, so its verdict on a chain the system
    // refused says nothing (an unknown issuer, always); the system's own verdict stands alone and
    // is told in the same sentences, for the server and for an https:// proxy alike.
    void aChainTheSystemRefusedIsToldByItsVerdict_data()
    {
        QTest::addColumn<ChainFaults>("found");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("toldOfTheProxy"); // %1 the proxy
        using downloadText::CertificateFault;
        // The proxy's name is left as the literal text %1 while the rows are built; the test fills
        // it in with arg() once the record exists.
        const auto proxyTold = [](CertificateFault fault, const QString &authority = {}) {
            return downloadText::proxyCertificateRefused(QStringLiteral("%1"), fault, authority);
        };
        // Two faults are set at once and the name is the one told, which fixes the order between
        // them for the server and for the proxy.
        QTest::newRow("another name") << ChainFaults{.nameMismatch = true, .authorityUntrusted = true}
                                      << downloadText::hostNameMismatch() << proxyTold(CertificateFault::name);
        QTest::newRow("expired") << ChainFaults{.expired = true}
                                 << downloadText::tlsFailed(QStringLiteral("Das Zertifikat ist abgelaufen"))
                                 << proxyTold(CertificateFault::expired);
        QTest::newRow("not yet valid") << ChainFaults{.notYetValid = true}
                                       << downloadText::tlsFailed(
                                              QStringLiteral("Das Zertifikat ist noch nicht gültig"))
                                       << proxyTold(CertificateFault::notYetValid);
        QTest::newRow("revoked") << ChainFaults{.revoked = true}
                                 << downloadText::tlsFailed(QStringLiteral("Das Zertifikat wurde widerrufen"))
                                 << proxyTold(CertificateFault::revoked);
        // The authority's name has to reach both sentences, so it is given to the record and to
        // the expected proxy text alike.
        QTest::newRow("an authority the system does not trust")
            << ChainFaults{.authorityUntrusted = true, .authority = QStringLiteral("Firmen-CA")}
            << downloadText::untrustedAuthority(QStringLiteral("Firmen-CA"))
            << proxyTold(CertificateFault::untrustedAuthority, QStringLiteral("Firmen-CA"));
        // The chain was refused, yet no flag is set. A general sentence must still come out, and
        // not the untrusted authority that the leftover verdict 20 would suggest.
        QTest::newRow("no fault the system names")
            << ChainFaults{} << downloadText::tlsFailed(QStringLiteral("Das Zertifikat des Servers ist ungültig"))
            << proxyTold(CertificateFault::other);
    }

    void aChainTheSystemRefusedIsToldByItsVerdict()
    {
        QFETCH(ChainFaults, found);
        QFETCH(QString, told);
        QFETCH(QString, toldOfTheProxy);
        BreakSeen seen = through(CURLE_PEER_FAILED_VERIFICATION, 0, {}, Bytes::tls, true);
        // Set on purpose as a false trail: in the OpenSSL test this number leads to the untrusted
        // authority. With judgedBySystem set it must be ignored, as the row for an expired
        // certificate shows.
        seen.end.verifyResult = 20; // OpenSSL's: unable to get the local issuer
        seen.end.certificate = found;
        seen.end.judgedBySystem = true;
        QCOMPARE(transportFailureText(seen), told);

        // The second half repeats the check for the proxy's certificate. This record is not
        // direct, so it carries the proxy's name, and no bytes from the server exist yet.
        BreakSeen atTheProxy = through(CURLE_PEER_FAILED_VERIFICATION, 0, {}, Bytes::none);
        atTheProxy.tlsToProxy = true;
        // The proxy's verdict and faults have fields of their own. Filling the server's fields
        // here instead would test the wrong certificate.
        atTheProxy.end.proxyVerifyResult = 20;
        atTheProxy.end.proxyCertificate = found;
        atTheProxy.end.judgedBySystem = true;
        QCOMPARE(transportFailureText(atTheProxy), toldOfTheProxy.arg(proxy.name()));
    }

    void eachCertificateFaultIsNamed()
    {
        QFETCH(int, code);
        QFETCH(long, verdict);
        QFETCH(QString, authority);
        QFETCH(QString, leaf);
        QFETCH(QString, told);
        BreakSeen seen = through(code, 0, {}, Bytes::none, true);
        seen.end.verifyResult = verdict;
        // At most one of the first three flags is set, as leaf is a single word. An untrusted
        // authority is marked only if the row names one, so the row with verdict 21 and no name
        // has to be told from its verdict.
        seen.end.certificate = {.nameMismatch = leaf == "name",
                                .expired = leaf == "expired",
                                .notYetValid = leaf == "not yet valid",
                                .authorityUntrusted = !authority.isEmpty(),
                                .authority = authority};
        QCOMPARE(transportFailureText(seen), told);
        // The server was reached and showed its certificate, so no row here may lead to the next
        // way being tried.
        QVERIFY(!wayUnreachable(seen));
    }

    // When the run's last way fails, the ways before it are named first.
    void theWaysBeforeAreNamed_data()
    {
        QTest::addColumn<ProxyWays>("ways");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("told");
        // Two proxies; a default ProxyWay() in the rows below stands for the direct way, without a
        // proxy.
        const ProxyWay a = route(QStringLiteral("a.example"), 8080);
        const ProxyWay b = route(QStringLiteral("b.example"), 3128);
        const QString refused = downloadText::connectionRefused();
        // These texts are what the last way's failure says by itself. The rows check whether
        // toldAfterTheWays keeps that reason, adds to it or replaces it.
        const QString bUnreachable = downloadText::proxyUnreachable(QStringLiteral("b.example:3128"));
        const QString bRefusesSite = downloadText::proxyRefusedTarget(QStringLiteral("b.example:3128"), 403);

        // With no earlier way and no unread script, the reason comes back unchanged.
        QTest::newRow("one way, nothing before") << ProxyWays{{a}, 0, {}, {}} << bRefusesSite << false << bRefusesSite;
        // The position is 2, the direct way at the end of the list, and the two proxies before it
        // are the unreachable ones. They are joined by "und", then the direct failure follows
        // after "Ohne Proxy-Server:".
        QTest::newRow("both proxies down, then direct refused")
            << ProxyWays{{a, b, ProxyWay()},
                         2,
                         {QStringLiteral("a.example:8080"), QStringLiteral("b.example:3128")},
                         {}}
            << refused << true
            << QStringLiteral("Die Proxy-Server „a.example:8080“ und „b.example:3128“ sind nicht erreichbar. Ohne "
                              "Proxy-Server: Verbindung verweigert");
        // The last way is itself an unreachable proxy, so its own sentence is dropped: b joins a
        // in one sentence, instead of two that say the same.
        QTest::newRow("every proxy down, no direct way")
            << ProxyWays{{a, b}, 1, {QStringLiteral("a.example:8080")}, {}} << bUnreachable << true
            << QStringLiteral("Keiner der Proxy-Server „a.example:8080“ und „b.example:3128“ ist erreichbar. Bitte "
                              "prüfen Sie die Netzwerkverbindung, oder fragen Sie Ihre IT-Abteilung.");
        // b was reached and refused the site, so unreachable is false. The proxies are not lumped
        // together: a is named as down, and the reason from b follows in full.
        QTest::newRow("the first down, the second refuses the site")
            << ProxyWays{{a, b}, 1, {QStringLiteral("a.example:8080")}, {}} << bRefusesSite << false
            << QStringLiteral("Der Proxy-Server „a.example:8080“ ist nicht erreichbar. ") + bRefusesSite;
        QTest::newRow("the script unread, then direct refused")
            << ProxyWays{{ProxyWay()}, 0, {}, QStringLiteral("http://wpad.firma.example/proxy.pac")} << refused << true
            << QStringLiteral("Das Proxy-Skript des Firmennetzes unter „http://wpad.firma.example/proxy.pac“ konnte "
                              "nicht rechtzeitig gelesen werden. Ohne Proxy-Server: Verbindung verweigert");
        // An empty QString is not the same as the {} in the rows above: it means that a script was
        // found but not read and that there is no address to name. The sentence then leaves the
        // address out.
        QTest::newRow("a script found by discovery, unread")
            << ProxyWays{{ProxyWay()}, 0, {}, QString()} << refused << true
            << QStringLiteral("Das Proxy-Skript des Firmennetzes konnte nicht rechtzeitig gelesen werden. Ohne "
                              "Proxy-Server: Verbindung verweigert");
    }

    void theWaysBeforeAreNamed()
    {
        QFETCH(ProxyWays, ways);
        QFETCH(QString, reason);
        QFETCH(bool, unreachable);
        QFETCH(QString, told);
        // Reason and unreachable belong together: both describe the last way's failure, and the
        // flag decides whether that way is counted among the proxies that are down.
        QCOMPARE(toldAfterTheWays(ways, reason, unreachable), told);
    }
};

// No window is needed for comparing texts, so a QCoreApplication is enough. The .moc file is
// included after it because the class with Q_OBJECT is defined in this .cpp file.
INSTALLHELPER_TEST_MAIN(QCoreApplication, TransportFailuresTest)
#include "tst_transport_failures.moc"
