/*
 * Judges a server's chain with OpenSSL in two independent steps: the server's own certificate for
 * name and dates, then the path from it to a trusted root. Both write into one ChainFaults, so a
 * wrong name and an unknown authority can be reported together. The helpers for the leaf, the
 * verdict and the authority's name are built on a Mac too, while the whole-chain judgement is not.
 */
#include "download/transport/ServerChainOpenSsl.h"

#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

#include <arpa/inet.h>

namespace {

// An IPv4 or IPv6 address rather than a name: certificates name those apart.
bool isAddress(const QByteArray &host)
{
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.constData(), bytes) == 1 || ::inet_pton(AF_INET6, host.constData(), bytes) == 1;
}

#ifndef Q_OS_MACOS // what the judgement of a whole chain below holds
struct Free {
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(X509_STORE *store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX *context) const { X509_STORE_CTX_free(context); }
    // Frees the stack alone, not the certificates in it, which need an owner of their own.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;

Owned<X509> fromDer(const QByteArray &der)
{
    // d2i_X509 moves the pointer it is given, so it gets a local one; malformed DER yields null.
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    return Owned<X509>(d2i_X509(nullptr, &bytes, long(der.size())));
}
#endif

} // namespace

void judgeLeaf(X509 *leaf, const QByteArray &host, ChainFaults &faults)
{
    // Both checks return 1 only for a match, so an error counts as a mismatch too.
    faults.nameMismatch = isAddress(host)
                              ? X509_check_ip_asc(leaf, host.constData(), 0) != 1
                              : X509_check_host(leaf, host.constData(), size_t(host.size()), 0, nullptr) != 1;
    // The comparison is positive for a time still to come and negative for one already past.
    faults.notYetValid = X509_cmp_current_time(X509_get0_notBefore(leaf)) > 0;
    faults.expired = X509_cmp_current_time(X509_get0_notAfter(leaf)) < 0;
}

bool untrustedVerdict(int verdict)
{
    switch (verdict) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return true;
    default: return false;
    }
}

QString authorityOf(X509 *lacking)
{
    const X509_NAME *issuer = lacking ? X509_get_issuer_name(lacking) : nullptr;
    const int entry = issuer ? X509_NAME_get_index_by_NID(issuer, NID_commonName, -1) : -1;
    if (entry < 0)
        return {};
    // The bytes belong to the certificate and are copied with their explicit length.
    const ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(issuer, entry));
    return QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));
}

#ifndef Q_OS_MACOS // a Mac's system judges a chain itself (ServerChainMac.mm)
ChainFaults judgeServerChain(const QList<QByteArray> &chain, const QByteArray &host, const QByteArray &extraCaPem)
{
    ChainFaults faults;
    const Owned<X509> leaf = chain.isEmpty() ? nullptr : fromDer(chain.first());
    // Without a readable leaf there is nothing to judge, and no fault is set.
    if (!leaf)
        return faults;
    judgeLeaf(leaf.get(), host, faults);

    const Owned<X509_STORE> store(X509_STORE_new());
    X509_STORE_set_default_paths(store.get());
    // The store takes its own reference to each added certificate, so `extra` may go after its
    // turn.
    for (const QByteArray &der : certificatesOfPem(extraCaPem))
        if (const Owned<X509> extra = fromDer(der))
            X509_STORE_add_cert(store.get(), extra.get());
    const Owned<STACK_OF(X509)> sent(sk_X509_new_null());
    // `sent` only borrows its certificates; `kept` holds them until the check is over.
    std::vector<Owned<X509>> kept;
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (Owned<X509> certificate = fromDer(chain.at(i))) {
            sk_X509_push(sent.get(), certificate.get());
            kept.push_back(std::move(certificate));
        }
    const Owned<X509_STORE_CTX> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), sent.get()) != 1)
        return faults;
    // The server's own dates are judged above; the chain is judged for whom it ends in.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_NO_CHECK_TIME);
    // Failures of another kind, such as a bad signature, leave authorityUntrusted unset.
    if (X509_verify_cert(context.get()) != 1 && untrustedVerdict(X509_STORE_CTX_get_error(context.get()))) {
        faults.authorityUntrusted = true;
        // The current certificate is borrowed from the context, so its issuer is read while that
        // lives.
        faults.authority = authorityOf(X509_STORE_CTX_get_current_cert(context.get()));
    }
    return faults;
}
#endif
