// macOS: the free space as the system counts it for a download the user asked for. APFS leaves
// purgeable space (local snapshots, caches the system clears on demand) out of the plain
// figure; the capacity for important usage counts it, but reads 0 on volumes that do not offer
// it (exFAT, network shares), where the plain figure is the one there is.

#include "download/files/FreeSpace.h"

#import <Foundation/Foundation.h>

std::optional<qint64> freeSpaceFor(const QString &folder)
{
    @autoreleasepool { // the download thread has no pool of its own
        NSURL *url = [NSURL fileURLWithPath:folder.toNSString() isDirectory:YES];
        NSNumber *important = nil;
        if ([url getResourceValue:&important forKey:NSURLVolumeAvailableCapacityForImportantUsageKey error:NULL]
            && important && [important longLongValue] > 0)
            return qint64([important longLongValue]);
        NSNumber *available = nil;
        if ([url getResourceValue:&available forKey:NSURLVolumeAvailableCapacityKey error:NULL] && available)
            return qint64([available longLongValue]);
        return std::nullopt;
    }
}
