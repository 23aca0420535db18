// Stand-in for the part of Apple's CoreServices (LSQuarantine.h) that the Mac-only sources use,
// so that they can be compiled against GNUstep on Linux. On a Mac these are CFStringRef values.
#pragma once
#import <Foundation/Foundation.h>
extern NSString *const kLSQuarantineTypeKey;
extern NSString *const kLSQuarantineAgentNameKey;
extern NSString *const kLSQuarantineDataURLKey;
extern NSString *const kLSQuarantineOriginURLKey;
extern NSString *const kLSQuarantineTypeWebDownload;

// Foundation on macOS 10.6 and later; GNUstep's NSURL lacks it.
@interface NSURL (ResourceValuesOfMacOS)
- (BOOL)setResourceValue:(id)value forKey:(NSString *)key error:(NSError **)error;
@end
