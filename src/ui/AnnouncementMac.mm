// macOS: VoiceOver speaks what an announcement request carries; the application object posts it,
// so it is heard whichever window has focus.

#include "ui/Announcement.h"

#import <AppKit/AppKit.h>

void announceToScreenReader(const QString &text)
{
    // Without an application object (Qt's offscreen platform, as in the tests) nobody listens.
    if (NSApp == nil)
        return;
    NSDictionary *announcement =
        [NSDictionary dictionaryWithObjectsAndKeys:text.toNSString(), NSAccessibilityAnnouncementKey,
                                                   [NSNumber numberWithInteger:NSAccessibilityPriorityHigh],
                                                   NSAccessibilityPriorityKey, nil];
    NSAccessibilityPostNotificationWithUserInfo(NSApp, NSAccessibilityAnnouncementRequestedNotification, announcement);
}
