// Platforms without App Nap: nothing to hold.

#include "workflow/KeepAwake.h"

struct KeepAwake::Activity {};

KeepAwake::KeepAwake(const QString &) {}

KeepAwake::~KeepAwake() = default;
