// macOS: the system's proxy settings (CFNetwork's copy of the primary service's), and a proxy
// script run by the system's own engine on the calling thread's run loop, within a limit.

#include "download/MacProxySettings.h"

#import <CFNetwork/CFNetwork.h>
#import <Foundation/Foundation.h>

#include <chrono>

namespace {

bool enabled(NSDictionary *settings, NSString *key)
{
    id value = [settings objectForKey:key];
    return [value isKindOfClass:[NSNumber class]] && [value boolValue];
}

std::optional<std::pair<QString, int>> server(NSDictionary *settings, NSString *enable, NSString *host, NSString *port)
{
    id name = [settings objectForKey:host];
    id number = [settings objectForKey:port];
    if (!enabled(settings, enable) || ![name isKindOfClass:[NSString class]] || [name length] == 0)
        return std::nullopt;
    return std::pair(QString::fromNSString(name), [number isKindOfClass:[NSNumber class]] ? [number intValue] : 0);
}

// What the script's run leaves: filled in by the engine's callback on the same thread.
struct ScriptRun {
    bool answered = false;
    std::optional<std::vector<MacProxyEntry>> entries;
};

void scriptAnswered(void *client, CFArrayRef proxies, CFErrorRef error)
{
    auto *run = static_cast<ScriptRun *>(client);
    run->answered = true;
    if (error != nullptr || proxies == nullptr)
        return;
    std::vector<MacProxyEntry> entries;
    for (id proxy in (NSArray *)proxies) {
        if (![proxy isKindOfClass:[NSDictionary class]])
            continue;
        id type = [proxy objectForKey:(id)kCFProxyTypeKey];
        id host = [proxy objectForKey:(id)kCFProxyHostNameKey];
        id port = [proxy objectForKey:(id)kCFProxyPortNumberKey];
        MacProxyEntry entry;
        if ([type isEqual:(id)kCFProxyTypeNone]) {
            entry.kind = MacProxyEntry::Kind::direct;
        } else if ([type isEqual:(id)kCFProxyTypeHTTP] || [type isEqual:(id)kCFProxyTypeHTTPS] ||
                   [type isEqual:(id)kCFProxyTypeSOCKS]) {
            if (![host isKindOfClass:[NSString class]])
                continue;
            entry.kind = [type isEqual:(id)kCFProxyTypeSOCKS] ? MacProxyEntry::Kind::socks : MacProxyEntry::Kind::http;
            entry.host = QString::fromNSString(host);
            entry.port = [port isKindOfClass:[NSNumber class]] ? [port intValue] : 0;
        } else {
            continue;
        }
        entries.push_back(entry);
    }
    run->entries = entries;
}

} // namespace

MacProxySettings readMacProxySettings()
{
    @autoreleasepool {
        MacProxySettings read;
        CFDictionaryRef system = CFNetworkCopySystemProxySettings();
        if (system == nullptr)
            return read;
        NSDictionary *settings = (NSDictionary *)system;
        read.autoDiscovery = enabled(settings, @"ProxyAutoDiscoveryEnable");
        id script = [settings objectForKey:@"ProxyAutoConfigURLString"];
        if (enabled(settings, @"ProxyAutoConfigEnable") && [script isKindOfClass:[NSString class]])
            read.script = QString::fromNSString(script);
        read.https = server(settings, @"HTTPSEnable", @"HTTPSProxy", @"HTTPSPort");
        read.socks = server(settings, @"SOCKSEnable", @"SOCKSProxy", @"SOCKSPort");
        id exceptions = [settings objectForKey:@"ExceptionsList"];
        if ([exceptions isKindOfClass:[NSArray class]])
            for (id exception in (NSArray *)exceptions)
                if ([exception isKindOfClass:[NSString class]])
                    read.exceptions.push_back(QString::fromNSString(exception));
        read.excludeSimpleHostnames = enabled(settings, @"ExcludeSimpleHostnames");
        CFRelease(system);
        return read;
    }
}

std::optional<std::vector<MacProxyEntry>> runMacProxyScript(const QString &script, const QString &location,
                                                            std::chrono::milliseconds limit)
{
    @autoreleasepool {
        NSURL *scriptAddress = [NSURL URLWithString:script.toNSString()];
        NSURL *target = [NSURL URLWithString:location.toNSString()];
        if (scriptAddress == nil || target == nil)
            return std::nullopt;
        ScriptRun run;
        CFStreamClientContext context = {0, &run, nullptr, nullptr, nullptr};
        CFRunLoopSourceRef source = CFNetworkExecuteProxyAutoConfigurationURL((CFURLRef)scriptAddress, (CFURLRef)target,
                                                                              scriptAnswered, &context);
        if (source == nullptr)
            return std::nullopt;
        // A mode of its own: nothing else of this thread's run loop runs meanwhile.
        CFStringRef mode = CFSTR("InstallHelperProxyScript");
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        CFRunLoopAddSource(loop, source, mode);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!run.answered) {
            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            CFRunLoopRunInMode(mode, left, true);
        }
        // Given up on: the engine's answer, should it still come, goes nowhere.
        CFRunLoopSourceInvalidate(source);
        CFRunLoopRemoveSource(loop, source, mode);
        CFRelease(source);
        return run.entries;
    }
}
