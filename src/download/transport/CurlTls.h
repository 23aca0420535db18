#pragma once

#include <curl/curl.h>

// OpenSSL's, on both systems (CurlTlsOpenSsl.cpp): libcurl's hook for a new TLS context, given the
// transfer's handles. Adds the build's extra certificates to the system's roots and has the TLS
// library tell the handles what it finds, of the server's session or an https:// proxy's own
// apart: the faults of a refused chain, whether the peer spoke TLS at all, its close_notify, and
// that TLS has begun.
CURLcode prepareTls(CURL *easy, void *context, void *handles);
