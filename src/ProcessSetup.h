#pragma once

// Process-wide settings that must be made before the Qt application object exists; the
// program, its tests and its benchmarks all start with this, so that they measure and test
// the same process.
void prepareProcess();
