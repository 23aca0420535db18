// macOS: SHA-256 by CommonCrypto, part of the system.

#include "download/files/Sha256.h"

#include <CommonCrypto/CommonDigest.h>

#include <algorithm>

struct Sha256::State {
    CC_SHA256_CTX context;
};

Sha256::Sha256() : state(std::make_unique<State>())
{
    reset();
}

Sha256::~Sha256() = default;

void Sha256::add(const char *data, qint64 size)
{
    // CommonCrypto takes at most 4 GiB at a time.
    while (size > 0) {
        const qint64 piece = std::min<qint64>(size, qint64(1) << 30);
        CC_SHA256_Update(&state->context, data, CC_LONG(piece));
        data += piece;
        size -= piece;
    }
}

QByteArray Sha256::result()
{
    QByteArray digest(CC_SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    CC_SHA256_Final(reinterpret_cast<unsigned char *>(digest.data()), &state->context);
    reset();
    return digest;
}

void Sha256::reset()
{
    CC_SHA256_Init(&state->context);
}
