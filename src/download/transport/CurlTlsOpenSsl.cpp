// The TLS library's hooks (OpenSSL, on both systems): the build's extra roots added to the
// system's, the verdict on a refused chain named, the chain kept for the system's own verdict on
// a Mac, and what the peer sent before and after TLS.

#include "download/transport/CurlTls.h"

#include "download/transport/CurlHandles.h"
#include "download/transport/ServerChainOpenSsl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace {

int seenIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// libcurl sets up an https:// proxy's TLS session with the same hook as the server's, before it
// asks the proxy for the tunnel; the server's comes once the proxy has opened it.
TlsSeen &sessionOf(CURL *easy, CurlTransfer::Handles &handles)
{
    if (!handles.httpsProxy)
        return handles.server;
    long tunnel = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    return tunnel / 100 == 2 ? handles.server : handles.proxy;
}

// The certificates the peer sent, as the check found them, in DER.
QList<QByteArray> sentChain(X509_STORE_CTX *store)
{
    QList<QByteArray> chain;
    STACK_OF(X509) *sent = X509_STORE_CTX_get0_untrusted(store);
    for (int i = 0; sent && i < sk_X509_num(sent); ++i) {
        unsigned char *der = nullptr;
        const int size = i2d_X509(sk_X509_value(sent, i), &der);
        if (size > 0)
            chain.append(QByteArray(reinterpret_cast<const char *>(der), size));
        OPENSSL_free(der);
    }
    return chain;
}

// The authority behind a chain that ends in no root the system trusts: the issuer of the
// certificate that lacks one, or the self-signed root itself.
int onVerify(int passed, X509_STORE_CTX *store)
{
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *seen = ssl ? static_cast<TlsSeen *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), seenIndex())) : nullptr;
    if (seen && seen->chain.isEmpty())
        seen->chain = sentChain(store);
    if (passed || !untrustedVerdict(X509_STORE_CTX_get_error(store)))
        return passed;
    if (!seen || seen->faults.authorityUntrusted)
        return passed;
    // The check stops here; whether the peer's own certificate is wrong besides is asked now, so
    // that the authority is blamed only when it is the one fault.
    if (X509 *leaf = X509_STORE_CTX_get0_cert(store)) {
        const char *named = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        judgeLeaf(leaf, named ? QByteArray(named) : seen->host, seen->faults);
    }
    seen->faults.authorityUntrusted = true;
    seen->faults.authority = authorityOf(X509_STORE_CTX_get_current_cert(store));
    return passed;
}

// The first record header from the server's side tells TLS from anything else: a content
// type TLS knows, and version 3.x. Its close_notify says that what came before it is whole.
void onMessage(int written, int, int type, const void *bytes, size_t length, SSL *, void *data)
{
    auto *seen = static_cast<TlsSeen *>(data);
    const auto *header = static_cast<const unsigned char *>(bytes);
    if (!written && type == SSL3_RT_ALERT && length >= 2 && header[1] == SSL_AD_CLOSE_NOTIFY)
        seen->closeNotify = true;
    if (written || type != SSL3_RT_HEADER || length < 3 || seen->serverBytes != TransferEnd::ServerBytes::none)
        return;
    const bool tls = header[0] >= SSL3_RT_CHANGE_CIPHER_SPEC && header[0] <= 24 && header[1] == 3;
    seen->serverBytes = tls ? TransferEnd::ServerBytes::tls : TransferEnd::ServerBytes::notTls;
}

} // namespace

// The system's roots stay; the build's extra certificates are added to them.
CURLcode prepareTls(CURL *easy, void *context, void *data)
{
    auto *tls = static_cast<SSL_CTX *>(context);
    auto *handles = static_cast<CurlTransfer::Handles *>(data);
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
    TlsSeen &seen = sessionOf(easy, *handles);
    SSL_CTX_set_ex_data(tls, seenIndex(), &seen);
    SSL_CTX_set_verify(tls, SSL_CTX_get_verify_mode(tls), onVerify);
    seen.serverBytes = TransferEnd::ServerBytes::none;
    seen.closeNotify = false;
    seen.started = true;
    seen.chain.clear();
    SSL_CTX_set_msg_callback(tls, onMessage);
    SSL_CTX_set_msg_callback_arg(tls, &seen);
    return CURLE_OK;
}
