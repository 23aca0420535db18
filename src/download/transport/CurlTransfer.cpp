// The transfer's set-up from the request, and its pump: libcurl's sockets and timer watched on
// the thread's event loop, the head taken, the body handed over a burst at a time.

#include "download/transport/CurlHandles.h"
#include "download/transport/CurlTls.h"
#include "download/transport/NtlmLogin.h"

#include <QFile>
#include <QSocketNotifier>

#include <tuple>
#include <utility>

#include <poll.h>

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

// Sets libcurl up once.
void initialiseOnce()
{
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
    // HTTPS only. Redirections are the run's to follow, each to the ways the system names for its
    // address: libcurl would take the first address's proxy to every one.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     long(request.http1Only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS));
    // Only identity is asked for; a server that encodes the body all the same has it decoded
    // here (gzip, deflate), so that what is judged and written is the package's own bytes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "identity");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
    // Time without data: to look the name up, connect and set up TLS, and once connected. A
    // proxy's own limit is kept by the transfer itself (proxyOverdue), for its answer only.
    const long silence = long(request.silenceLimit.count());
    const long answer = request.proxy ? std::min(silence, long(request.proxyAnswerLimit.count())) : 0;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, silence);
    // A name lookup still hanging when the transfer ends is left to finish on its own: the
    // program neither waits for it at the limit nor when it quits (libcurl 7.87 and later; since
    // 8.20 the lookups run in a pool of the multi handle's, which is told so too).
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#if LIBCURL_VERSION_NUM >= 0x081400
    curl_multi_setopt(h.multi, CURLMOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, (silence + 999) / 1000));
    for (const QByteArray &header : request.headers)
        h.headers = curl_slist_append(h.headers, header.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Handles::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Handles::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    h.server.host = request.location.host(QUrl::EncodeUnicode).toLatin1();
    if (request.proxy && request.proxy->url.startsWith("https:")) {
        h.httpsProxy = true;
        h.proxy.host = QUrl::fromEncoded(request.proxy->url).host(QUrl::EncodeUnicode).toLatin1();
    }
    if (!request.extraCaCertificates.isEmpty()) {
        QFile pem(request.extraCaCertificates);
        if (pem.open(QIODevice::ReadOnly))
            h.extraCa = pem.readAll();
    }
    // The same TLS on both systems: OpenSSL, whose hooks add the build's extra roots to the ones
    // trusted and tell what they see (for the server's session and an https:// proxy's apart).
    // On a Mac the libcurl built with the program has no file or folder of roots: where OpenSSL
    // trusts nothing but the extra roots, the system's trust judges the chain (SecTrust, the
    // keychains and an administrator's trust settings).
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &prepareTls);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &h);
#ifdef Q_OS_MACOS
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif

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
        if (answer > 0) {
            proxyDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer);
            curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Handles::onProgress);
            curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
            proxyTimer->start(int(answer));
        }
        offer(easy, *request.proxy);
    }
    curl_multi_add_handle(h.multi, easy);
}

CurlTransfer::~CurlTransfer()
{
    // Letting go of the handles closes their sockets and runs the progress function once more,
    // which libcurl reports: nobody listens any more, and what would listen is being taken down.
    // The request leaves the multi handle while the handles are still whole, so that whatever
    // libcurl calls on its way out finds them.
    done = true;
    proxyDeadline.reset();
    if (handles->multi) {
        curl_multi_setopt(handles->multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(handles->multi, CURLMOPT_TIMERFUNCTION, nullptr);
    }
    if (handles->easy) {
        curl_easy_setopt(handles->easy, CURLOPT_NOPROGRESS, 1L);
        curl_easy_setopt(handles->easy, CURLOPT_XFERINFOFUNCTION, nullptr);
        curl_easy_setopt(handles->easy, CURLOPT_DEBUGFUNCTION, nullptr);
        curl_easy_setopt(handles->easy, CURLOPT_VERBOSE, 0L);
    }
    if (handles->multi && handles->easy)
        curl_multi_remove_handle(handles->multi, handles->easy);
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

void CurlTransfer::handOver()
{
    if (burst.isEmpty())
        return;
    if (!body(std::exchange(headHanded, true) ? nullptr : &final, burst))
        stopped = true; // the next bytes libcurl brings break the transfer off
    burst.resize(0);    // keeps its room for the next burst
}

void CurlTransfer::header(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    if (line.startsWith("HTTP/")) {
        collecting = TransferHead{};
        const QList<QByteArray> parts = line.split(' ');
        collecting.status = parts.value(1).toInt();
        collecting.http2 = parts.value(0) == "HTTP/2";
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
        if (name == "location")
            collecting.locations.append(value);
    }
}

void CurlTransfer::takeTheHead()
{
    if (final.status != 0)
        return;
    final = collecting;
    char *url = nullptr;
    curl_easy_getinfo(handles->easy, CURLINFO_EFFECTIVE_URL, &url);
    final.location = QUrl::fromEncoded(url);
}

size_t CurlTransfer::write(const char *data, size_t size)
{
    takeTheHead();
    // One socket action may bring many reads: a piece is handed over before it grows past its most.
    if (!burst.isEmpty() && burst.size() + qsizetype(size) > burstLimit)
        handOver();
    if (stopped)
        return 0; // libcurl breaks the transfer off
    burst.append(data, qsizetype(size));
    return size;
}
