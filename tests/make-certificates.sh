#!/bin/sh
# Makes the test certificate authority and the server certificates the tests use, into FOLDER.
# They are made anew for each build folder, not kept in the sources, so that they never expire
# in a checkout. Every TLS stack accepts them: server certificates are valid for 825 days (the
# most macOS allows, custom roots included) and carry subjectAltName and extendedKeyUsage
# serverAuth. Written for every openssl that may come first on the path (configuration files, no
# -addext): OpenSSL 3 here, whichever OpenSSL a Mac's runner image puts first, the Mac's own
# LibreSSL elsewhere.
#   make-certificates.sh FOLDER [HOST_NAME]
#   ca.pem / ca.key            the test CA, trusted by the tests through their TLS configuration
#   server.pem / server.key    for 127.0.0.1, localhost, downloads.tervinola.test (a name of the
#                              tests' own, which a test proxy sends to loopback) and HOST_NAME
#                              (this machine's name, which reaches loopback without a proxy),
#                              issued by the test CA
#   other-host.pem             issued by the test CA for another host name (same key)
#   untrusted.pem              self-signed for 127.0.0.1 (same key), trusted by nobody
#   untrusted-other-host.pem   self-signed for another host name (same key): two faults at once
#   inspection-ca.pem / .key   a company's root for a proxy that inspects TLS (squid's ssl_bump)
set -eu
mkdir -p "$1"
cd "$1"
days=825
quiet() { "$@" 2>/dev/null; }

cat > ca.cnf <<'CNF'
[req]
distinguished_name = subject
x509_extensions = authority
prompt = no
[subject]
CN = Test CA
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF
quiet openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days $days -config ca.cnf -keyout ca.key -out ca.pem
# A company's own root, with which a proxy that inspects TLS signs the certificates it presents.
sed 's/^CN = Test CA$/CN = Firmennetz Inspektion CA/' ca.cnf > inspection-ca.cnf
quiet openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days $days -config inspection-ca.cnf \
    -keyout inspection-ca.key -out inspection-ca.pem
rm -f inspection-ca.cnf
quiet openssl genrsa -out server.key 2048

issue() { # name subject-alt-names
    printf '[req]\ndistinguished_name = subject\nprompt = no\n[subject]\nCN = %s\n' "$1" > "$1.cnf"
    printf '[server]\nsubjectAltName = %s\nbasicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature, keyEncipherment\nextendedKeyUsage = serverAuth\n' \
        "$2" > "$1.ext"
    quiet openssl req -new -key server.key -sha256 -config "$1.cnf" -out "$1.csr"
    quiet openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days $days \
        -extfile "$1.ext" -extensions server -out "$1.pem"
    rm -f "$1.csr" "$1.cnf" "$1.ext"
}
issue server "IP:127.0.0.1, DNS:localhost, DNS:downloads.tervinola.test${2:+, DNS:$2}"
issue other-host "DNS:other.example"

cat > untrusted.cnf <<'CNF'
[req]
distinguished_name = subject
x509_extensions = server
prompt = no
[subject]
CN = 127.0.0.1
[server]
subjectAltName = IP:127.0.0.1, DNS:localhost
basicConstraints = critical, CA:FALSE
extendedKeyUsage = serverAuth
CNF
quiet openssl req -x509 -key server.key -sha256 -days $days -config untrusted.cnf -out untrusted.pem
sed -e 's/^CN = 127.0.0.1$/CN = other.example/' -e 's/^subjectAltName = .*/subjectAltName = DNS:other.example/' \
    untrusted.cnf > untrusted-other-host.cnf
quiet openssl req -x509 -key server.key -sha256 -days $days -config untrusted-other-host.cnf \
    -out untrusted-other-host.pem
rm -f ca.cnf untrusted.cnf untrusted-other-host.cnf ca.srl
