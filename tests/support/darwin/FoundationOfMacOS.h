// What macOS's Foundation declares and GNUstep's lacks, included before every Mac-only source in
// its compile check on Linux. On a Mac these come with Foundation itself.
#pragma once
#ifdef __OBJC__
#import <Foundation/Foundation.h>
// macOS 10.13 and later.
extern NSString *const NSURLVolumeAvailableCapacityForImportantUsageKey;
#endif
