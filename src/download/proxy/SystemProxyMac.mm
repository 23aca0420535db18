// macOS: the system's own answer for an address (CFNetwork, from the settings as they are now),
// the settings themselves, and a proxy script run by the system's own engine on the calling
// thread's run loop, within a limit.

#include "download/proxy/MacProxySettings.h"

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

// The ways and scripts in a list of CFNetwork's proxy dictionaries, in its order; what this
// program has no use for (an FTP proxy for an HTTPS address) is left out.
std::vector<MacProxyEntry> entriesOf(NSArray *proxies)
{
    std::vector<MacProxyEntry> entries;
    for (id proxy in proxies) {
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
        } else if ([type isEqual:(id)kCFProxyTypeAutoConfigurationURL]) {
            id address = [proxy objectForKey:(id)kCFProxyAutoConfigurationURLKey];
            if (![address isKindOfClass:[NSURL class]])
                continue;
            entry.kind = MacProxyEntry::Kind::scriptAddress;
            entry.host = QString::fromNSString([(NSURL *)address absoluteString]);
        } else if ([type isEqual:(id)kCFProxyTypeAutoConfigurationJavaScript]) {
            id text = [proxy objectForKey:(id)kCFProxyAutoConfigurationJavaScriptKey];
            if (![text isKindOfClass:[NSString class]])
                continue;
            entry.kind = MacProxyEntry::Kind::scriptText;
            entry.host = QString::fromNSString(text);
        } else {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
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
    run->entries = entriesOf((NSArray *)proxies);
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

std::optional<std::vector<MacProxyEntry>> macSystemProxiesFor(const QString &location)
{
    @autoreleasepool {
        NSURL *target = [NSURL URLWithString:location.toNSString()];
        CFDictionaryRef settings = CFNetworkCopySystemProxySettings();
        if (target == nil || settings == nullptr) {
            if (settings != nullptr)
                CFRelease(settings);
            return std::nullopt;
        }
        CFArrayRef proxies = CFNetworkCopyProxiesForURL((CFURLRef)target, settings);
        CFRelease(settings);
        if (proxies == nullptr)
            return std::nullopt;
        std::vector<MacProxyEntry> entries = entriesOf((NSArray *)proxies);
        CFRelease(proxies);
        return entries;
    }
}

std::optional<std::vector<MacProxyEntry>> runMacProxyScript(const MacProxyEntry &script, const QString &location,
                                                            std::chrono::milliseconds limit)
{
    @autoreleasepool {
        NSURL *target = [NSURL URLWithString:location.toNSString()];
        if (target == nil)
            return std::nullopt;
        ScriptRun run;
        CFStreamClientContext context = {0, &run, nullptr, nullptr, nullptr};
        CFRunLoopSourceRef source = nullptr;
        if (script.kind == MacProxyEntry::Kind::scriptText) {
            source = CFNetworkExecuteProxyAutoConfigurationScript((CFStringRef)script.host.toNSString(),
                                                                  (CFURLRef)target, scriptAnswered, &context);
        } else {
            NSURL *scriptAddress = [NSURL URLWithString:script.host.toNSString()];
            if (scriptAddress == nil)
                return std::nullopt;
            source = CFNetworkExecuteProxyAutoConfigurationURL((CFURLRef)scriptAddress, (CFURLRef)target,
                                                               scriptAnswered, &context);
        }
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
