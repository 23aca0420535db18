#include "download/CurlTransfer.h"

#include "download/ProxyLoginScheme.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#ifndef Q_OS_MACOS
#include "download/ServerChainOpenSsl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#endif

#include <algorithm>
#include <tuple>

#include <poll.h>

struct CurlTransfer::Handles {
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QByteArray extraCa; // PEM, read once; the TLS context and a second look take it from here
    QByteArray host;    // the server asked for, when the TLS handshake names none
    ChainFaults faults; // found while the server's chain was checked
    TransferEnd::ServerBytes serverBytes = TransferEnd::ServerBytes::unknown;
    bool closeNotify = false; // the server ended TLS in order; unknown where the TLS library does not tell
    // TLS has begun: its context is made once the connection below it (a proxy's tunnel
    // included) is set up; none where the TLS library does not tell, and until then.
    std::optional<bool> tlsStarted;
    char message[CURL_ERROR_SIZE] = {};

    ~Handles()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *transfer, void *)
    {
        static_cast<CurlTransfer *>(transfer)->watch(long(socket), what);
        return 0;
    }

    static int onTimer(CURLM *, long milliseconds, void *transfer)
    {
        QTimer *timer = static_cast<CurlTransfer *>(transfer)->timer;
        // Never from inside libcurl: the timer calls back on the next turn of the event loop.
        if (milliseconds < 0)
            timer->stop();
        else
            timer->start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
        return 0;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *transfer)
    {
        static_cast<CurlTransfer *>(transfer)->header(QByteArray(data, qsizetype(size * count)));
        return size * count;
    }

    // Each CONNECT sent starts a new exchange with the proxy: what it answered before is over.
    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *transfer)
    {
        if (type == CURLINFO_HEADER_OUT && QByteArrayView(data, qsizetype(size)).startsWith("CONNECT "))
            static_cast<CurlTransfer *>(transfer)->proxyHead.clear();
        return 0;
    }

    static size_t onWrite(char *data, size_t size, size_t count, void *transfer)
    {
        return static_cast<CurlTransfer *>(transfer)->write(data, size * count);
    }

    // Called by libcurl as it works, also byte by byte while it reads a proxy's answer to CONNECT
    // away (a 407's body), which it does without returning while more keeps arriving.
    static int onProgress(void *transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<CurlTransfer *>(transfer)->proxyOverdue() ? 1 : 0;
    }

#ifndef Q_OS_MACOS
    static int handlesIndex()
    {
        static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return index;
    }

    // The authority behind a chain that ends in no root the system trusts: the issuer of the
    // certificate that lacks one, or the self-signed root itself.
    static int onVerify(int passed, X509_STORE_CTX *store)
    {
        if (passed || !untrustedVerdict(X509_STORE_CTX_get_error(store)))
            return passed;
        auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto *handles =
            ssl ? static_cast<Handles *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), handlesIndex())) : nullptr;
        if (!handles || handles->faults.authorityUntrusted)
            return passed;
        // The check stops here; whether the server's own certificate is wrong besides is asked
        // now, so that the authority is blamed only when it is the one fault.
        if (X509 *leaf = X509_STORE_CTX_get0_cert(store)) {
            const char *named = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
            judgeLeaf(leaf, named ? QByteArray(named) : handles->host, handles->faults);
        }
        handles->faults.authorityUntrusted = true;
        handles->faults.authority = authorityOf(X509_STORE_CTX_get_current_cert(store));
        return passed;
    }

    // The first record header from the server's side tells TLS from anything else: a content
    // type TLS knows, and version 3.x. Its close_notify says that what came before it is whole.
    static void onMessage(int written, int, int type, const void *bytes, size_t length, SSL *, void *data)
    {
        auto *handles = static_cast<Handles *>(data);
        const auto *header = static_cast<const unsigned char *>(bytes);
        if (!written && type == SSL3_RT_ALERT && length >= 2 && header[1] == SSL_AD_CLOSE_NOTIFY)
            handles->closeNotify = true;
        if (written || type != SSL3_RT_HEADER || length < 3 || handles->serverBytes != TransferEnd::ServerBytes::none)
            return;
        const bool tls = header[0] >= SSL3_RT_CHANGE_CIPHER_SPEC && header[0] <= 24 && header[1] == 3;
        handles->serverBytes = tls ? TransferEnd::ServerBytes::tls : TransferEnd::ServerBytes::notTls;
    }

    // The system's roots stay; the build's extra certificates are added to them.
    static CURLcode onTlsContext(CURL *, void *context, void *data)
    {
        auto *tls = static_cast<SSL_CTX *>(context);
        auto *handles = static_cast<Handles *>(data);
        if (!handles->extraCa.isEmpty()) {
            BIO *pem = BIO_new_mem_buf(handles->extraCa.constData(), int(handles->extraCa.size()));
            X509_STORE *store = SSL_CTX_get_cert_store(tls);
            while (X509 *certificate = PEM_read_bio_X509(pem, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, certificate);
                X509_free(certificate);
            }
            BIO_free(pem);
            ERR_clear_error(); // the end of the PEM reads as an error
        }
        SSL_CTX_set_ex_data(tls, handlesIndex(), handles);
        SSL_CTX_set_verify(tls, SSL_CTX_get_verify_mode(tls), onVerify);
        handles->serverBytes = TransferEnd::ServerBytes::none;
        handles->closeNotify = false;
        handles->tlsStarted = true;
        SSL_CTX_set_msg_callback(tls, onMessage);
        SSL_CTX_set_msg_callback_arg(tls, handles);
        return CURLE_OK;
    }
#endif
};

namespace {

// What the proxy is offered when it asks, in the one scheme chosen for it.
void offer(CURL *easy, const TransferProxy &proxy)
{
    if (!proxy.offered)
        return;
    QByteArray user = proxy.login.user.toUtf8();
    QByteArray password = proxy.login.password.toUtf8();
    long scheme = CURLAUTH_BASIC;
    switch (*proxy.offered) {
    case ProxyScheme::negotiate:
        user.clear();
        password.clear();
        scheme = CURLAUTH_NEGOTIATE;
        break;
    case ProxyScheme::ntlm:
        std::tie(user, password) = ntlmBytes(proxy.login);
        scheme = CURLAUTH_NTLM;
        break;
    case ProxyScheme::digest: scheme = CURLAUTH_DIGEST; break;
    case ProxyScheme::basic: break;
    }
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.constData());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.constData());
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, scheme);
}

// The ways of logging in that libcurl read from the proxy's challenges.
ProxySchemes offeredBy(CURL *easy)
{
    unsigned long offered = 0;
    curl_easy_getinfo(easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
    return ProxySchemes{(offered & CURLAUTH_BASIC) != 0, (offered & CURLAUTH_DIGEST) != 0,
                        (offered & CURLAUTH_NTLM) != 0, (offered & CURLAUTH_NEGOTIATE) != 0};
}

void initialiseOnce()
{
#ifdef Q_OS_MACOS
    // The Mac's libcurl speaks LibreSSL unless told otherwise, which trusts a file of roots; Secure
    // Transport trusts the keychains, the roots an administrator adds (a company's inspecting
    // proxy's) included. Chosen before libcurl starts; a libcurl without it keeps its own.
    static const CURLsslset chosen = curl_global_sslset(CURLSSLBACKEND_SECURETRANSPORT, nullptr, nullptr);
    Q_UNUSED(chosen);
#endif
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
}

} // namespace

QString transferTlsStack()
{
    initialiseOnce();
    return QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->ssl_version);
}

CurlTransfer::CurlTransfer(const TransferRequest &request, Body body, Ended ended, QObject *parent)
    : QObject(parent), handles(std::make_unique<Handles>()), asked(request), body(std::move(body)),
      ended(std::move(ended))
{
    initialiseOnce();
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] { wake(long(CURL_SOCKET_TIMEOUT), 0); });
    proxyTimer = new QTimer(this);
    proxyTimer->setSingleShot(true);
    proxyTimer->setTimerType(Qt::PreciseTimer);
    connect(proxyTimer, &QTimer::timeout, this, &CurlTransfer::giveUpOnTheProxy);

    Handles &h = *handles;
    h.multi = curl_multi_init();
    h.easy = curl_easy_init();
    curl_multi_setopt(h.multi, CURLMOPT_SOCKETFUNCTION, &Handles::onSocket);
    curl_multi_setopt(h.multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(h.multi, CURLMOPT_TIMERFUNCTION, &Handles::onTimer);
    curl_multi_setopt(h.multi, CURLMOPT_TIMERDATA, this);

    CURL *easy = h.easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.location.toEncoded().constData());
    // HTTPS only, redirections included: a redirect to plain HTTP is refused.
    if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK
        || curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK) {
        // A libcurl older than 7.85 (macOS 13's own) knows only the bit masks.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTPS));
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
    }
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    // Time without data: to look the name up, connect and set up TLS, and once connected. A
    // proxy's own limit is kept by the transfer itself (proxyOverdue), for its answer only.
    const long silence = long(request.silenceLimit.count());
    const long answer = request.proxy ? std::min(silence, long(request.proxyAnswerLimit.count())) : silence;
    long connecting = silence;
#ifdef Q_OS_MACOS
    // Secure Transport does not say when TLS begins, which is when a SOCKS proxy has done its part.
    if (request.proxy && request.proxy->url.startsWith("socks") && answer > 0)
        connecting = answer;
#endif
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connecting);
    // A name lookup still hanging when the transfer ends is left to finish on its own: the
    // program neither waits for it at the limit nor when it quits (libcurl 7.87 and later).
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (silence + 999) / 1000));
    for (const QByteArray &header : request.headers)
        h.headers = curl_slist_append(h.headers, header.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Handles::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Handles::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, h.message);

    h.host = request.location.host(QUrl::EncodeUnicode).toLatin1();
    if (!request.extraCaCertificates.isEmpty()) {
        QFile pem(request.extraCaCertificates);
        if (pem.open(QIODevice::ReadOnly))
            h.extraCa = pem.readAll();
    }
    if (request.handshakeOnly) {
        // Nothing of the connection is trusted or used: it ends once TLS is set up.
        curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    } else {
#ifdef Q_OS_MACOS
        // The system's own TLS checks the system's roots; a test or demo build trusts only its
        // extra ones, which libcurl then checks itself.
        if (!request.extraCaCertificates.isEmpty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(request.extraCaCertificates).constData());
#else
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Handles::onTlsContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &h);
#endif
    }

    // The proxy is the one the system names, never one libcurl finds in the environment itself,
    // and it is used for this host whatever no_proxy says.
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy ? request.proxy->url.constData() : "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (request.proxy) {
        curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // To tell which CONNECT the proxy answered, and which it left without an answer.
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Handles::onDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        if (answer > 0 && connecting != answer) {
            proxyDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Handles::onProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
            proxyTimer->start(int(answer));
        }
#ifdef Q_OS_MACOS
        if (!request.extraCaCertificates.isEmpty())
            curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, QFile::encodeName(request.extraCaCertificates).constData());
#endif
        offer(easy, *request.proxy);
    }
    curl_multi_add_handle(h.multi, easy);
}

CurlTransfer::~CurlTransfer()
{
    // Letting go of the handles closes their sockets, which libcurl reports: nobody listens any
    // more, and what would listen is being taken down.
    curl_multi_setopt(handles->multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(handles->multi, CURLMOPT_TIMERFUNCTION, nullptr);
    handles.reset();
}

void CurlTransfer::watch(long socket, int what)
{
    auto &[reading, writing] = notifiers[socket];
    if (what == CURL_POLL_REMOVE) {
        for (QSocketNotifier *notifier : {reading, writing})
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater(); // it may be the one whose signal runs now
            }
        notifiers.remove(socket);
        return;
    }
    const auto make = [this, socket](QSocketNotifier::Type type, int action) {
        auto *notifier = new QSocketNotifier(qintptr(socket), type, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, socket, action] { wake(socket, action); });
        return notifier;
    };
    if (!reading)
        reading = make(QSocketNotifier::Read, CURL_CSELECT_IN);
    if (!writing)
        writing = make(QSocketNotifier::Write, CURL_CSELECT_OUT);
    reading->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    writing->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

namespace {

// The most of the body one burst hands over at once: what arrives in a burst is one piece, one
// write to the file and one report of progress, instead of one for every TLS record of 16 KiB.
constexpr qsizetype burstLimit = 1 << 20;

bool readableNow(long socket)
{
    pollfd watched{int(socket), POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLIN);
}

// The TLS library refused the server's certificate and left no word of why: Secure Transport,
// whose one report names no fault (the TLS library here judges in a callback and says).
bool faultUntold(const TransferEnd &end)
{
    return end.code == CURLE_PEER_FAILED_VERIFICATION && end.serverBytes == TransferEnd::ServerBytes::unknown;
}

// The certificates a handshake showed, in DER, as libcurl lists them (each with its PEM text).
QList<QByteArray> shownChain(CURL *easy)
{
    QList<QByteArray> chain;
    curl_certinfo *shown = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &shown) != CURLE_OK || !shown)
        return chain;
    for (int i = 0; i < shown->num_of_certs; ++i)
        for (curl_slist *field = shown->certinfo[i]; field; field = field->next)
            if (QByteArrayView(field->data).startsWith("Cert:"))
                chain += certificatesOfPem(QByteArray(field->data + 5));
    return chain;
}

} // namespace

void CurlTransfer::wake(long socket, int action)
{
    // Also once the transfer is done: a connection libcurl keeps may still report, and only
    // libcurl taking it up quiets its notifier.
    int running = 0;
    curl_multi_socket_action(handles->multi, curl_socket_t(socket), action, &running);
    // Whatever the socket holds already belongs to the same burst; a slow line has nothing
    // waiting, so there every record is a piece of its own.
    while (!burst.isEmpty() && !stopped && burst.size() < burstLimit && notifiers.contains(socket)
           && readableNow(socket))
        curl_multi_socket_action(handles->multi, curl_socket_t(socket), CURL_CSELECT_IN, &running);
    handOver();
    check();
}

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

void CurlTransfer::handOver()
{
    if (burst.isEmpty())
        return;
    if (!body(burst.constData(), burst.size()))
        stopped = true; // the next bytes libcurl brings break the transfer off
    burst.resize(0);    // keeps its room for the next burst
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
    end.proxyHead = proxyHead;
    end.certificate = handles->faults;
    end.serverBytes = handles->serverBytes;
    end.libraryMessage = QByteArray(handles->message);
    if (code == CURLE_OPERATION_TIMEDOUT)
        end.waited = waitedFor();
    char *url = nullptr;
    curl_easy_getinfo(handles->easy, CURLINFO_EFFECTIVE_URL, &url);
    const QUrl at = QUrl::fromEncoded(url);
    end.host = at.host();
    if (asked.handshakeOnly && end.code == CURLE_OK)
        end.serverChain = shownChain(handles->easy);
    if (final.status == 0) { // no body came: the last head is the response's
        final = collecting;
        final.location = at;
    }
    end.bodyEndProven = end.code == CURLE_OK && endProven();
    if (!asked.handshakeOnly && faultUntold(end)) {
        lookCloser(end);
        return;
    }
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
        const bool begun = handles->tlsStarted ? *handles->tlsStarted : connected > 0;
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
    return handles->tlsStarted.value_or(false);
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
    return final.headers.value("transfer-encoding").toLower().contains("chunked") || handles->closeNotify;
}

void CurlTransfer::lookCloser(const TransferEnd &end)
{
    // Where the request was when its certificate was refused: a redirection's target, maybe.
    TransferRequest look = asked;
    look.location = final.location;
    look.handshakeOnly = true;
    const QByteArray host = look.location.host(QUrl::EncodeUnicode).toLatin1();
    closerLook = new CurlTransfer(
        look, [](const char *, qint64) { return false; },
        [this, told = end, host](const TransferEnd &seen) mutable {
            told.certificate = judgeServerChain(seen.serverChain, host, handles->extraCa);
            closerLook->deleteLater();
            closerLook = nullptr;
            QMetaObject::invokeMethod(
                this, [this, told] { ended(told); }, Qt::QueuedConnection);
        },
        this);
}

void CurlTransfer::header(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    if (line.startsWith("HTTP/")) {
        collecting = TransferHead{};
        const QList<QByteArray> parts = line.split(' ');
        collecting.status = parts.value(1).toInt();
        proxyHead.clear();
    }
    proxyHead += line + "\r\n";
    if (line.startsWith("HTTP/"))
        return;
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        QByteArray &held = collecting.headers[name];
        held = held.isEmpty() ? value : held + ", " + value;
    }
}

size_t CurlTransfer::write(const char *data, size_t size)
{
    if (final.status == 0) {
        final = collecting;
        char *url = nullptr;
        curl_easy_getinfo(handles->easy, CURLINFO_EFFECTIVE_URL, &url);
        final.location = QUrl::fromEncoded(url);
    }
    // One socket action may bring many reads: a piece is handed over before it grows past its most.
    if (!burst.isEmpty() && burst.size() + qsizetype(size) > burstLimit)
        handOver();
    if (stopped)
        return 0; // libcurl breaks the transfer off
    burst.append(data, qsizetype(size));
    return size;
}
