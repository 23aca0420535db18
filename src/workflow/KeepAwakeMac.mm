// macOS: a process activity for user-initiated work. NSActivityUserInitiated keeps the system
// from napping the program and includes NSActivityIdleSystemSleepDisabled; the display may
// still sleep, and the user can still put the Mac to sleep.

#include "workflow/KeepAwake.h"

#import <Foundation/Foundation.h>

struct KeepAwake::Activity {
    id<NSObject> token;
};

KeepAwake::KeepAwake(const QString &reason) : activity(std::make_unique<Activity>())
{
    activity->token = [[NSProcessInfo processInfo] beginActivityWithOptions:NSActivityUserInitiated
                                                                     reason:reason.toNSString()];
    [activity->token retain];
}

KeepAwake::~KeepAwake()
{
    [[NSProcessInfo processInfo] endActivity:activity->token];
    [activity->token release];
}
