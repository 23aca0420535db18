#!/usr/bin/env bash
# Makes the demo's materials in the build's demo folder: a CA and a server certificate for
# localhost, a signing key with its certificate, a package of random bytes, its signature,
# and a copy of the package with one byte changed.
#   demo/prepare.sh BUILD_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=/dev/null # made by the build
source "$1/demo/demo.env"
cd "$DEMO_DIR"
rm -f checked opened.log
quiet() { "$@" >/dev/null 2>&1; }

if [ ! -f ca.pem ]; then
    quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Tervinola Demo CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    quiet openssl req -new -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > server.ext
    quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 -extfile server.ext -out server.pem
    quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout signing.key -out signing.pem -days 3650 \
        -subj "/CN=Developer ID Installer: Tervinola Demo ($DEMO_TEAM_ID)/OU=$DEMO_TEAM_ID"
    openssl x509 -in signing.pem -noout -pubkey > signing-public.pem
    rm -f server.csr server.ext ca.srl
fi
# A package begins with the four bytes "xar!"; one made before that rule is made again.
if [ "$(head -c 4 package.pkg 2>/dev/null)" != "xar!" ]; then
    { printf 'xar!'; head -c 8388604 /dev/urandom; } > package.pkg
    openssl dgst -sha256 -sign signing.key -out package.sig package.pkg
    cp package.pkg tampered.pkg
    # One byte changed in the middle: the signature no longer fits.
    printf '\x5a' | dd of=tampered.pkg bs=1 seek=4194304 count=1 conv=notrunc status=none
    cmp -s package.pkg tampered.pkg && printf '\xa5' | dd of=tampered.pkg bs=1 seek=4194304 count=1 conv=notrunc status=none
fi
mkdir -p bin home/Downloads
cp "$here/xdg-open" bin/xdg-open
