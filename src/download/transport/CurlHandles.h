#pragma once

// The libcurl handles of one transfer and what the TLS library tells of it, shared by the files
// that carry the transfer out: private to them.

#include "download/transport/CurlTransfer.h"

#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <optional>

// What the TLS library tells of one TLS session of a transfer: the download server's, or an
// https:// proxy's own, which libcurl sets up with the same hooks and which proves nothing of
// the server.
struct TlsSeen {
    QByteArray host;    // the one asked for, when the TLS handshake names none
    ChainFaults faults; // found while its chain was checked
    TransferEnd::ServerBytes serverBytes = TransferEnd::ServerBytes::unknown;
    bool closeNotify = false; // it ended TLS in order; unknown where the TLS library does not tell
    // TLS has begun: its context is made once the connection below it (a proxy's tunnel
    // included) is set up; none until then.
    std::optional<bool> started;
    // The certificates the peer sent, in DER, its own first: what the system judges on a Mac.
    QList<QByteArray> chain;
};

struct CurlTransfer::Handles {
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    QByteArray extraCa; // PEM, read once; the TLS context and, on a Mac, the system's verdict take it
    TlsSeen server;
    TlsSeen proxy;           // of an https:// proxy
    bool httpsProxy = false; // the request goes through one

    ~Handles()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *transfer, void *)
    {
        static_cast<CurlTransfer *>(transfer)->watch(long(socket), what);
        return 0;
    }

    static int onTimer(CURLM *, long milliseconds, void *transfer)
    {
        QTimer *timer = static_cast<CurlTransfer *>(transfer)->timer;
        // Never from inside libcurl: the timer calls back on the next turn of the event loop.
        if (milliseconds < 0)
            timer->stop();
        else
            timer->start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
        return 0;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *transfer)
    {
        static_cast<CurlTransfer *>(transfer)->header(QByteArray(data, qsizetype(size * count)));
        return size * count;
    }

    // Each CONNECT sent starts a new exchange with the proxy: what it answered before is over.
    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *transfer)
    {
        if (type == CURLINFO_HEADER_OUT && QByteArrayView(data, qsizetype(size)).startsWith("CONNECT "))
            static_cast<CurlTransfer *>(transfer)->proxyHead.clear();
        return 0;
    }

    static size_t onWrite(char *data, size_t size, size_t count, void *transfer)
    {
        return static_cast<CurlTransfer *>(transfer)->write(data, size * count);
    }

    // Called by libcurl as it works, also byte by byte while it reads a proxy's answer to CONNECT
    // away (a 407's body), which it does without returning while more keeps arriving.
    static int onProgress(void *transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<CurlTransfer *>(transfer)->proxyOverdue() ? 1 : 0;
    }
};
