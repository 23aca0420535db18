#pragma once

// Process-wide settings that must be made before the Qt application object exists; the
// program, its tests and its benchmarks all start with this, so that they measure and test
// the same process.
void prepareProcess();

// Picks the TLS stack users get; call it once the application object exists, before the first
// TLS use. On macOS that is the system's own (Qt's Secure Transport back end): a notarized
// release runs with the hardened runtime and bundles no OpenSSL, so it never has Qt's OpenSSL
// back end, while a Mac with an OpenSSL of its own (Homebrew's, on the hosted test machines)
// would have Qt pick that one and the tests test another stack than users run. Elsewhere Qt's
// default (OpenSSL) stays.
void prepareTls();
