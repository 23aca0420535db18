// Stand-in for the part of Apple's Security framework (SecItem.h) and CoreFoundation that the
// Mac-only sources use, so that they can be compiled against GNUstep on Linux. On a Mac the
// constants are CFStringRef values, toll-free bridged to NSString.
#pragma once
#import <Foundation/Foundation.h>

#include <stdint.h>

typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef int32_t OSStatus;
enum { errSecSuccess = 0 };

extern const CFStringRef kSecClass;
extern const CFStringRef kSecClassInternetPassword;
extern const CFStringRef kSecAttrServer;
extern const CFStringRef kSecAttrPort;
extern const CFStringRef kSecAttrProtocol;
extern const CFStringRef kSecAttrProtocolHTTPProxy;
extern const CFStringRef kSecAttrProtocolHTTPSProxy;
extern const CFStringRef kSecAttrAccount;
extern const CFStringRef kSecValueData;
extern const CFStringRef kSecMatchLimit;
extern const CFStringRef kSecMatchLimitOne;
extern const CFStringRef kSecReturnAttributes;
extern const CFStringRef kSecReturnData;

#ifdef __cplusplus
extern "C" {
#endif
OSStatus SecItemCopyMatching(CFDictionaryRef query, CFTypeRef *result);
void CFRelease(CFTypeRef object);
#ifdef __cplusplus
}
#endif
