#pragma once

#include <QString>

// Has the platform's screen reader speak `text` once, politely but promptly. On macOS VoiceOver
// is asked through AppKit's announcement request, since Qt's bridge there says nothing when a
// block appears. Elsewhere the phase blocks are alerts, which screen readers read out when they
// appear, so nothing more is done.
void announceToScreenReader(const QString &text);
