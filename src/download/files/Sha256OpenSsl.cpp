// SHA-256 by OpenSSL's libcrypto, which the download's TLS links anyway.

#include "download/files/Sha256.h"

#include <openssl/evp.h>

// Holds one libcrypto digest context for the object's lifetime; the constructor starts it and
// result() starts it again, so the next add() begins a new sum.
struct Sha256::State {
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state(std::make_unique<State>())
{
    reset();
}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, qint64 size)
{
    EVP_DigestUpdate(state->context, data, size_t(size));
}

QByteArray Sha256::result()
{
    // Sized for the largest digest libcrypto has; for SHA-256 the length comes back as 32 and the
    // rest is cut off.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(state->context, reinterpret_cast<unsigned char *>(digest.data()), &length);
    digest.truncate(qsizetype(length));
    reset();
    return digest;
}

void Sha256::reset()
{
    EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr);
}
