#pragma once

// The checks of a server's certificates that OpenSSL's chain check leaves out or stops before:
// shared by the check during the TLS handshake and the judgement of a chain afterwards.

#include "download/transport/ServerChain.h"

#include <openssl/x509.h>

// The faults of the server's own certificate alone: its name for `host`, its dates.
void judgeLeaf(X509 *leaf, const QByteArray &host, ChainFaults &faults);

// Whether OpenSSL's verdict on a chain means that it ends in no root trusted here.
bool untrustedVerdict(int verdict);

// The authority behind a chain that ends in no trusted root, `lacking` being the certificate
// whose issuer is missing (or a self-signed root): its issuer's common name, if it has one.
QString authorityOf(X509 *lacking);
