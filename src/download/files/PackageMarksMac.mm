// macOS: the marks a browser gives a download. The quarantine properties go through the
// system's own API (NSURLQuarantinePropertiesKey), which writes com.apple.quarantine as the
// system expects it; "where from" is the Spotlight attribute Finder's info window reads, a
// binary property list of the locations.

#include "download/files/PackageMarks.h"

#import <CoreServices/CoreServices.h>
#import <Foundation/Foundation.h>

#include <sys/xattr.h>

void markAsDownloaded(const QString &package, const QUrl &origin)
{
    @autoreleasepool { // the download thread has no pool of its own
        NSString *packagePath = package.toNSString();
        NSURL *file = [NSURL fileURLWithPath:packagePath];
        const char *path = [packagePath fileSystemRepresentation];
        NSString *location = [NSString stringWithUTF8String:origin.toEncoded().constData()];
        NSURL *source = [NSURL URLWithString:location];
        if (source) {
            NSDictionary *quarantine = [NSDictionary
                dictionaryWithObjectsAndKeys:(NSString *)kLSQuarantineTypeWebDownload, (NSString *)kLSQuarantineTypeKey,
                                             [[NSProcessInfo processInfo] processName],
                                             (NSString *)kLSQuarantineAgentNameKey, source,
                                             (NSString *)kLSQuarantineDataURLKey, source,
                                             (NSString *)kLSQuarantineOriginURLKey, nil];
            [file setResourceValue:quarantine forKey:NSURLQuarantinePropertiesKey error:NULL];
        }
        NSData *whereFrom = [NSPropertyListSerialization dataWithPropertyList:[NSArray arrayWithObject:location]
                                                                       format:NSPropertyListBinaryFormat_v1_0
                                                                      options:0
                                                                        error:NULL];
        if (whereFrom)
            setxattr(path, "com.apple.metadata:kMDItemWhereFroms", [whereFrom bytes], [whereFrom length], 0,
                     XATTR_NOFOLLOW);
    }
}
