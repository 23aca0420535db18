// macOS: a chain judged by the system's own trust, as libcurl's check with the system's trust
// (SecTrust) judged it after the TLS handshake (the keychains' roots and an administrator's trust
// settings), with an SSL server policy for the host. Which checks failed is read from the trust's result: one
// dictionary per certificate of the chain the system built, the server's own first, holding a key for each check that
// failed there. Those keys are not Apple's documented interface; one not known here names no fault, and the fault is
// then told without one.

#include "download/transport/ServerChain.h"

#import <Foundation/Foundation.h>
#import <Security/Security.h>

namespace {

// A certificate's field as SecCertificateCopyValues gives it: the value of the property.
id fieldOf(SecCertificateRef certificate, CFStringRef oid)
{
    NSArray *keys = [NSArray arrayWithObject:(id)oid];
    NSDictionary *values = (NSDictionary *)SecCertificateCopyValues(certificate, (CFArrayRef)keys, nullptr);
    id value = [[[[values objectForKey:(id)oid] objectForKey:(id)kSecPropertyKeyValue] retain] autorelease];
    [values release];
    return value;
}

// Whether a certificate's validity ended before now; otherwise it has not begun yet.
bool endedBeforeNow(SecCertificateRef certificate)
{
    id notAfter = fieldOf(certificate, kSecOIDX509V1ValidityNotAfter);
    return [notAfter isKindOfClass:[NSNumber class]] &&
           [(NSNumber *)notAfter doubleValue] < [NSDate timeIntervalSinceReferenceDate];
}

// The common name among the parts of an issuer's name (each a label, its OID, and a value).
QString issuerCommonName(SecCertificateRef certificate)
{
    id parts = fieldOf(certificate, kSecOIDX509V1IssuerName);
    if (![parts isKindOfClass:[NSArray class]])
        return {};
    for (id part in (NSArray *)parts) {
        if (![part isKindOfClass:[NSDictionary class]])
            continue;
        id label = [(NSDictionary *)part objectForKey:(id)kSecPropertyKeyLabel];
        id value = [(NSDictionary *)part objectForKey:(id)kSecPropertyKeyValue];
        if ([label isKindOfClass:[NSString class]] && [(NSString *)label isEqualToString:(NSString *)kSecOIDCommonName]
            && [value isKindOfClass:[NSString class]])
            return QString::fromNSString((NSString *)value);
    }
    return {};
}

NSMutableArray *certificatesOf(const QList<QByteArray> &ders)
{
    NSMutableArray *certificates = [NSMutableArray array];
    for (const QByteArray &der : ders) {
        SecCertificateRef certificate = SecCertificateCreateWithData(nullptr, (CFDataRef)der.toNSData());
        if (certificate) {
            [certificates addObject:(id)certificate];
            CFRelease(certificate);
        }
    }
    return certificates;
}

} // namespace

ChainFaults judgeServerChain(const QList<QByteArray> &chain, const QByteArray &host, const QByteArray &extraCaPem)
{
    ChainFaults faults;
    @autoreleasepool {
        NSMutableArray *certificates = certificatesOf(chain);
        if ([certificates count] == 0)
            return faults;
        SecPolicyRef policy = SecPolicyCreateSSL(true, (CFStringRef)QString::fromLatin1(host).toNSString());
        SecTrustRef trust = nullptr;
        const OSStatus created = SecTrustCreateWithCertificates((CFArrayRef)certificates, policy, &trust);
        CFRelease(policy);
        if (created != errSecSuccess || trust == nullptr)
            return faults;
        NSMutableArray *extra = certificatesOf(certificatesOfPem(extraCaPem));
        if ([extra count] > 0) {
            // Besides the system's roots, as a test or demo build trusts its own.
            SecTrustSetAnchorCertificates(trust, (CFArrayRef)extra);
            SecTrustSetAnchorCertificatesOnly(trust, false);
        }
        CFErrorRef error = nullptr;
        const bool trusted = SecTrustEvaluateWithError(trust, &error);
        if (error)
            CFRelease(error);
        NSDictionary *result = trusted ? nil : (NSDictionary *)SecTrustCopyResult(trust);
        id listed = [result objectForKey:@"TrustResultDetails"];
        NSArray *details = [listed isKindOfClass:[NSArray class]] ? (NSArray *)listed : nil;
        for (NSUInteger index = 0; index < [details count]; ++index) {
            NSDictionary *failed = [details objectAtIndex:index];
            if (![failed isKindOfClass:[NSDictionary class]])
                continue;
            if (index == 0) {
                faults.nameMismatch = [failed objectForKey:@"SSLHostname"] != nil;
                if ([failed objectForKey:@"TemporalValidity"] != nil) {
                    const bool ended = endedBeforeNow((SecCertificateRef)[certificates objectAtIndex:0]);
                    faults.expired = ended;
                    faults.notYetValid = !ended;
                }
            }
            if ([failed objectForKey:@"AnchorTrusted"] != nil || [failed objectForKey:@"MissingIntermediate"] != nil)
                faults.authorityUntrusted = true;
            if ([failed objectForKey:@"Revocation"] != nil)
                faults.revoked = true;
        }
        if (faults.authorityUntrusted)
            faults.authority = issuerCommonName((SecCertificateRef)[certificates lastObject]);
        [result release];
        CFRelease(trust);
    }
    return faults;
}
