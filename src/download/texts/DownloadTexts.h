#pragma once

#include <QString>

#include <QStringList>

#include <chrono>
#include <optional>

// Every sentence the download tells the user, in German, in one place. Each is the part after
// the prefix that the run's error adds ("Download fehlgeschlagen: "); a file-system failure
// names its folder or file and ends with the system's reason in German.
namespace downloadText {

// The answer to the request.
QString unexpectedResponse();
// A 200 whose body cannot be a package: a captive portal's login page, a maintenance page, an
// empty body.
QString notAPackage(bool webPage);
QString encodedBody();
QString cutShort(qint64 written, qint64 expected);
QString moreThanAnnounced(qint64 expected);
QString proxyLoginMissing(const QString &proxy);
QString proxyClosed(const QString &proxy);
// A proxy that asks for a login without naming any way to give it.
QString proxyOffersNoLogin(const QString &proxy);
// A proxy that takes only Kerberos, for a user without a ticket for it.
QString proxyNeedsTicket(const QString &proxy);
// A proxy that takes only Kerberos and refused the user's valid ticket.
QString proxyRefusedTicket(const QString &proxy);
// A login with `characters` that no scheme the proxy offers can carry (NTLM only, beyond Latin-1).
QString proxyLoginCannotCarry(const QString &proxy, const QString &characters);
// A proxy the configuration names with a scheme this program cannot speak.
QString proxySchemeUnknown(const QString &proxy, const QString &scheme);
// Why a SOCKS proxy refused to connect to the download server, as it said.
enum class SocksRefusal { notAllowed, serverRefused, noRoute, generalFailure, notSupported };
QString socksProxyRefused(const QString &proxy, SocksRefusal reason);
// A proxy the system names that cannot be reached or found.
QString proxyUnreachable(const QString &proxy);
QString proxyNotFound(const QString &proxy);
// The transport's own failures, in the program's words.
QString connectionRefused();
QString hostNotFound(const QString &host);
QString connectionClosed();
QString insecureRedirect();
QString tooManyRedirects();
QString tlsFailed(const QString &detail);
QString hostNameMismatch();
QString transportFailed(int code);
QString proxyRefusedTarget(const QString &proxy, int status);
// The proxy answered CONNECT with a server error (500, 502, 503, 504): the download server is
// out of its reach.
QString proxyCannotReachServer(const QString &proxy, int status);
// The proxy found no way to the download server's name.
QString proxyCannotFindServer(const QString &proxy, const QString &host);
// What is wrong with a peer's certificate, whichever TLS library or the system found it.
enum class CertificateFault { name, expired, notYetValid, revoked, untrustedAuthority, other };
// An https:// proxy's own certificate, judged for the proxy's name; `authority` names the
// untrusted authority (empty when unknown).
QString proxyCertificateRefused(const QString &proxy, CertificateFault fault, const QString &authority);
// The proxy gave no answer to CONNECT within the limit.
QString proxySilent(const QString &proxy);
// The proxy opened the tunnel and then ended it, or sent through it what is no TLS; `notTls`
// none where the TLS library does not tell the two apart.
QString proxyBrokeTheTunnel(const QString &proxy, std::optional<bool> notTls);
// What comes before the failure of the run's last way: the proxies passed over because they
// could not be reached ("host:port" each), or the proxy script that could not be read in time
// (`script` its address, "" when unknown); then the way without a proxy.
QString proxiesUnreachable(const QStringList &proxies);
QString noProxyReachable(const QStringList &proxies);
QString proxyScriptUnread(const QString &script);
// The system's proxy configuration could not be asked for the ways to the download server.
QString proxyLookupFailed();
QString withoutProxy(const QString &reason);
// The limit without data ran out, told by what was waited for from `host`: its name looked up,
// the connection taken, the TLS handshake, the first byte of the answer, more of the body.
QString lookupSlow(const QString &host, std::chrono::milliseconds timeout);
QString connectionSlow(const QString &host, std::chrono::milliseconds timeout);
QString handshakeSlow(const QString &host, std::chrono::milliseconds timeout);
QString answerSlow(const QString &host, std::chrono::milliseconds timeout);
QString silent(const QString &host, std::chrono::milliseconds timeout);
// The server's certificate comes from an authority the system does not trust (`authority` its
// name; empty when unknown), as when a company network inspects connections.
QString untrustedAuthority(const QString &authority);
// The announced body does not fit: the package's `size`, what of it is still `missing`, the
// `free` space and what must be freed in addition, all in MB as Finder counts them.
QString tooLittleRoom(const QString &folder, qint64 size, qint64 missing, qint64 free, qint64 toFree);

// Where the package goes.
QString downloadsNotAFolder(const QString &folder);
QString downloadsUnreachable(const QString &folder);
QString downloadsCannotBeMade(const QString &folder, int errorNumber);
QString privateFolderCannotBeMade(const QString &folder, int errorNumber);
QString privateFolderNotOwn(const QString &folder);

// The partial file, its lock and its placing.
QString busy();
QString lockFileCannotBeMade(const QString &path, int errorNumber);
QString lockFileCannotBeLocked(const QString &path, int errorNumber);
QString cannotStoreIn(const QString &folder, int errorNumber);
QString inTheWay(const QString &path);
QString partialChanged();
QString partialReplaced(const QString &path);
QString cannotPlace(const QString &target, int errorNumber);

} // namespace downloadText
