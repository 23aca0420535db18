// Stand-in for the part of Apple's CFNetwork (CFProxySupport.h) and CoreFoundation's run loop
// that the Mac-only sources use, so that they can be compiled against GNUstep on Linux. On a Mac
// these are CoreFoundation types, toll-free bridged to Foundation's.
#pragma once
#import <Foundation/Foundation.h>

// Declares the types, keys and functions for finding the proxies of a URL, with no function
// bodies. The handles are pointers to structs left undefined, so callers can pass them on but not
// look inside. Settings go with a URL into CFNetworkCopyProxiesForURL; an entry of the automatic
// types leads on to a script or its URL, whose result reaches a callback while the run loop turns.
// Security.h repeats some of these typedefs, and the two must stay identical for a source that
// includes both.
typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef const struct __CFArray *CFArrayRef;
typedef const struct __CFURL *CFURLRef;
typedef struct __CFError *CFErrorRef;
typedef struct __CFRunLoop *CFRunLoopRef;
typedef struct __CFRunLoopSource *CFRunLoopSourceRef;
typedef double CFTimeInterval;
typedef signed long CFIndex;
typedef int32_t SInt32;
typedef unsigned char Boolean;

// The `info` pointer comes back as the callback's `client`, so what it points to must live until
// the callback has run or the source is invalidated.
typedef struct {
    CFIndex version;
    void *info;
    void *(*retain)(void *info);
    void (*release)(void *info);
    CFStringRef (*copyDescription)(void *info);
} CFStreamClientContext;

typedef void (*CFProxyAutoConfigurationResultCallback)(void *client, CFArrayRef proxyList, CFErrorRef error);

extern const CFStringRef kCFProxyTypeKey;
extern const CFStringRef kCFProxyHostNameKey;
extern const CFStringRef kCFProxyPortNumberKey;
extern const CFStringRef kCFProxyTypeNone;
extern const CFStringRef kCFProxyTypeHTTP;
extern const CFStringRef kCFProxyTypeHTTPS;
extern const CFStringRef kCFProxyTypeSOCKS;
extern const CFStringRef kCFProxyTypeAutoConfigurationURL;
extern const CFStringRef kCFProxyTypeAutoConfigurationJavaScript;
extern const CFStringRef kCFProxyAutoConfigurationURLKey;
extern const CFStringRef kCFProxyAutoConfigurationJavaScriptKey;

// Puts `@` before the argument to make an Objective-C string, so the argument must be a string
// literal and not a variable.
#define CFSTR(text) ((CFStringRef) @text)

#ifdef __cplusplus
extern "C" {
#endif
// By CoreFoundation's naming rule, the result of a function with Copy in its name belongs to the
// caller, who hands it to CFRelease.
CFDictionaryRef CFNetworkCopySystemProxySettings(void);
CFArrayRef CFNetworkCopyProxiesForURL(CFURLRef url, CFDictionaryRef proxySettings);
CFRunLoopSourceRef CFNetworkExecuteProxyAutoConfigurationScript(CFStringRef proxyAutoConfigurationScript,
                                                                CFURLRef targetURL,
                                                                CFProxyAutoConfigurationResultCallback cb,
                                                                CFStreamClientContext *clientContext);
CFRunLoopSourceRef CFNetworkExecuteProxyAutoConfigurationURL(CFURLRef proxyAutoConfigURL, CFURLRef targetURL,
                                                             CFProxyAutoConfigurationResultCallback cb,
                                                             CFStreamClientContext *clientContext);
CFRunLoopRef CFRunLoopGetCurrent(void);
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
// Runs the loop for at most `seconds`; sources added under another mode are not served meanwhile.
SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);
void CFRelease(CFTypeRef object);
#ifdef __cplusplus
}
#endif
