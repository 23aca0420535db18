// macOS: System Settings saves the password of a proxy that needs one as an internet password in
// the keychain, for the proxy's host and port with the protocol of an HTTP proxy (htpx), of the
// secure web proxy (htsx), the one HTTPS downloads go through, or of a SOCKS proxy (sox).

#include "download/proxylogin/ProxyKeychain.h"

#import <Foundation/Foundation.h>
#import <Security/Security.h>

#include <initializer_list>

namespace {

std::optional<ProxyLogin> keychainLogin(const QString &host, quint16 port, CFStringRef protocol)
{
    NSDictionary *query = [NSDictionary
        dictionaryWithObjectsAndKeys:(id)kSecClassInternetPassword, (id)kSecClass, host.toNSString(),
                                     (id)kSecAttrServer, [NSNumber numberWithUnsignedShort:port], (id)kSecAttrPort,
                                     (id)protocol, (id)kSecAttrProtocol, (id)kSecMatchLimitOne, (id)kSecMatchLimit,
                                     [NSNumber numberWithBool:YES], (id)kSecReturnAttributes,
                                     [NSNumber numberWithBool:YES], (id)kSecReturnData, nil];
    CFTypeRef found = nullptr;
    if (SecItemCopyMatching((CFDictionaryRef)query, &found) != errSecSuccess || found == nullptr)
        return std::nullopt;
    NSDictionary *item = (NSDictionary *)found;
    NSString *account = [item objectForKey:(id)kSecAttrAccount];
    NSData *secret = [item objectForKey:(id)kSecValueData];
    std::optional<ProxyLogin> login;
    if (account != nil && secret != nil && [secret length] > 0) // an empty password is no login
        login = ProxyLogin{QString::fromNSString(account),
                           QString::fromUtf8(static_cast<const char *>([secret bytes]), qsizetype([secret length]))};
    CFRelease(found);
    return login;
}

} // namespace

std::optional<ProxyLogin> systemProxyLogin(const QString &host, quint16 port)
{
    @autoreleasepool {
        for (CFStringRef protocol : {kSecAttrProtocolHTTPSProxy, kSecAttrProtocolHTTPProxy, kSecAttrProtocolSOCKS})
            if (std::optional<ProxyLogin> login = keychainLogin(host, port, protocol))
                return login;
        return std::nullopt;
    }
}
