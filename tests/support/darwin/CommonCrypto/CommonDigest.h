// Stand-in for the part of Apple's CommonCrypto (CommonDigest.h) that the Mac-only sources use,
// so that they can be compiled on Linux.
#pragma once
#include <stdint.h>
typedef uint32_t CC_LONG;
#define CC_SHA256_DIGEST_LENGTH 32
typedef struct CC_SHA256state_st {
    uint32_t count[2];
    uint32_t hash[8];
    uint32_t wbuf[16];
} CC_SHA256_CTX;
#ifdef __cplusplus
extern "C" {
#endif
int CC_SHA256_Init(CC_SHA256_CTX *c);
int CC_SHA256_Update(CC_SHA256_CTX *c, const void *data, CC_LONG len);
int CC_SHA256_Final(unsigned char *md, CC_SHA256_CTX *c);
#ifdef __cplusplus
}
#endif
