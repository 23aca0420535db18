#pragma once

#include "download/proxy/ProxyLogin.h"

#include <QByteArray>

// What a proxy made of a request to open a tunnel, read from its own answer.
struct ProxyFinding {
    enum class Kind {
        accepted,      // it opened the tunnel
        refused,       // it wants a(nother) login: 401 or 407
        closed,        // it ended the connection without an answer
        refusedTarget, // it answered with another status (403, 405, ...)
        cannotReach,   // it answered with a server error (500, 502, 503, 504): the server is out of its reach
        cannotFind,    // it says it found no way to the server's name
        unknown,       // unreachable, or no answer in time
    };
    Kind kind = Kind::unknown;
    int status = 0;       // for refusedTarget, cannotReach and cannotFind
    ProxySchemes schemes; // for refused: what it offered
};

// What the head of a proxy's answer to CONNECT says, with the schemes the library read from it.
ProxyFinding judgeProxyAnswer(const QByteArray &head, const ProxySchemes &offered);
