// Stand-in for the part of Apple's Security framework (SecItem.h, SecTrust.h, SecPolicy.h,
// SecCertificate.h, SecCertificateOIDs.h) and CoreFoundation that the
// Mac-only sources use, so that they can be compiled against GNUstep on Linux. On a Mac the
// constants are CFStringRef values, toll-free bridged to NSString.
#pragma once
#import <Foundation/Foundation.h>

#include <stdint.h>

// Declares what a keychain lookup and a certificate check need, again as undefined structs behind
// pointers and functions without bodies. A lookup goes from a query dictionary through
// SecItemCopyMatching to a result. A check turns bytes into a certificate, joins it with an SSL
// policy in a trust object, sets the anchors on that, and then evaluates it. The anchors have to
// be set before the evaluation they are meant to govern.
typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef const struct __CFArray *CFArrayRef;
typedef const struct __CFData *CFDataRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef struct __CFError *CFErrorRef;
typedef unsigned char Boolean;
typedef int32_t OSStatus;
typedef struct __SecCertificate *SecCertificateRef;
typedef struct __SecPolicy *SecPolicyRef;
typedef struct __SecTrust *SecTrustRef;
enum { errSecSuccess = 0 };

extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassInternetPassword;
extern const CFStringRef kSecAttrServer;
extern const CFStringRef kSecAttrPort;
extern const CFStringRef kSecAttrProtocol;
extern const CFStringRef kSecAttrProtocolHTTPProxy;
extern const CFStringRef kSecAttrProtocolHTTPSProxy;
extern const CFStringRef kSecAttrProtocolSOCKS;
extern const CFStringRef kSecAttrAccount;
extern const CFStringRef kSecValueData;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitOne;
extern const CFStringRef kSecReturnAttributes;
extern const CFStringRef kSecReturnData;
extern const CFStringRef kSecPropertyKeyLabel;
extern const CFStringRef kSecPropertyKeyValue;
extern const CFStringRef kSecOIDX509V1ValidityNotAfter;
extern const CFStringRef kSecOIDX509V1IssuerName;
extern const CFStringRef kSecOIDCommonName;

#ifdef __cplusplus
extern "C" {
#endif
// The query's kSecReturn keys decide what type `result` has: with attributes and data both asked
// for, one match is a dictionary holding both. The caller releases it.
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef *result);
// Gives null when the data is not a DER-encoded certificate.
SecCertificateRef SecCertificateCreateWithData(CFAllocatorRef allocator, CFDataRef data);
CFDictionaryRef SecCertificateCopyValues(SecCertificateRef certificate, CFArrayRef keys, CFErrorRef *error);
SecPolicyRef SecPolicyCreateSSL(Boolean server, CFStringRef hostname);
OSStatus SecTrustCreateWithCertificates(CFTypeRef certificates, CFTypeRef policies, SecTrustRef *trust);
OSStatus SecTrustSetAnchorCertificates(SecTrustRef trust, CFArrayRef anchorCertificates);
// With true, the anchors set above are the sole ones accepted; with false, the system's own count
// as well.
OSStatus SecTrustSetAnchorCertificatesOnly(SecTrustRef trust, Boolean anchorCertificatesOnly);
bool SecTrustEvaluateWithError(SecTrustRef trust, CFErrorRef *error);
CFDictionaryRef SecTrustCopyResult(SecTrustRef trust);
void CFRelease(CFTypeRef object);
#ifdef __cplusplus
}
#endif
