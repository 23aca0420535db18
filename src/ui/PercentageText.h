#pragma once

#include <QString>

// The downloading block's label: the progress times 100, truncated toward zero, then a
// no-break space and a percent sign. A value that has no such number (never produced by a
// download) shows a dash in its place.
QString percentageText(double progress);
