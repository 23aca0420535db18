#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What is wrong with the certificates a server showed, as this system's own trust sees them for
// the host that was asked for.
struct ChainFaults {
    bool nameMismatch = false;       // the server's own certificate is for another host
    bool expired = false;            // the server's own certificate
    bool notYetValid = false;        // the server's own certificate
    bool revoked = false;            // a certificate of the chain was revoked
    bool authorityUntrusted = false; // the chain ends in no root this system trusts
    QString authority;               // that chain's authority, when its name is known

    bool operator==(const ChainFaults &) const = default;
};

// The certificates of a PEM text, each in DER, in their order.
QList<QByteArray> certificatesOfPem(const QByteArray &pem);

// Judges a chain for `host` (a name or an address) against the system's roots and
// `extraCaPem`'s besides: for a TLS library that refused a chain without saying why. `chain` is
// in DER, the server's own certificate first; an empty one has no faults to tell. Blocks while
// the system checks, which may fetch what the chain lacks.
ChainFaults judgeServerChain(const QList<QByteArray> &chain, const QByteArray &host, const QByteArray &extraCaPem);
