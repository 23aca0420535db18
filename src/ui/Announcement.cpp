#include "ui/Announcement.h"

// The phase blocks are alerts: AT-SPI screen readers read them out as they appear.
void announceToScreenReader(const QString &) {}
