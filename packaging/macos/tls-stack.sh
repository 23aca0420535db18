#!/usr/bin/env bash
# Builds the TLS stack the macOS program links, static and universal (arm64 and x86_64) for
# macOS 13 and later: OpenSSL 3 (its long-term release), nghttp2 (HTTP/2) and libcurl with
# OpenSSL, GSS-API (the system's Kerberos), NTLM, IPv6 and the system's trust (SecTrust judges
# every chain OpenSSL cannot, `--with-apple-sectrust`), from sources pinned by version and
# SHA-256. No file or folder of roots is compiled in, and none is named at run time: OpenSSL
# then knows only the roots a test build adds, and the system's trust decides, so that a root
# an administrator set to "Never Trust" stays distrusted and one an administrator added (a
# company's TLS-inspecting proxy's) is trusted. Their security releases are the program's release
# triggers: a new version goes in here, with its SHA-256, and the release is built again.
#
# On Linux it builds the same for this machine, less what only a Mac has (the system's trust,
# the second architecture, the deployment target), so that every configure and build step can
# be checked before a Mac runs it. Written for the Mac's own bash 3.2: no arrays.
#
#   packaging/macos/tls-stack.sh PREFIX
#
# PREFIX receives include/ and lib/ (libcurl.a, libssl.a, libcrypto.a, libnghttp2.a) and
# tls-stack.txt, which names the versions and hashes built; a PREFIX whose tls-stack.txt names
# the pinned ones is left as it is (a cache keyed on this file may restore it). The three
# release tarballs come from TLS_STACK_SOURCES, a folder holding them under their upstream
# names, when it is set; otherwise they are downloaded. Either way each must have its pinned
# SHA-256, or nothing is built.
set -euo pipefail

openssl_version=3.5.7
openssl_sha256=a8c0d28a529ca480f9f36cf5792e2cd21984552a3c8e4aa11a24aa31aeac98e8
nghttp2_version=1.70.0
nghttp2_sha256=aa317e2cf9dca6afa0aed68f8fad6ff303ec6982e25a78c75c0b65e2b9b3ded5
curl_version=8.21.0
curl_sha256=d9b327997999045a24cda50f3983e69e51c516bd8be6ef9842fc7f99135e33bb
minimum_macos=13.0

refuse() {
  echo "tls-stack.sh: $*" >&2
  exit 2
}
[ $# -eq 1 ] || refuse "usage: packaging/macos/tls-stack.sh PREFIX"
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
origin=$(pwd)
pins="openssl $openssl_version $openssl_sha256
nghttp2 $nghttp2_version $nghttp2_sha256
curl $curl_version $curl_sha256
macOS $minimum_macos"
if [ -f "$prefix/tls-stack.txt" ] && [ "$(cat "$prefix/tls-stack.txt")" = "$pins" ] &&
  [ -f "$prefix/lib/libcurl.a" ]; then
  echo "tls-stack.sh: $prefix holds the pinned stack already"
  exit 0
fi

system=$(uname -s)
if [ "$system" = Darwin ]; then
  jobs=$(sysctl -n hw.ncpu)
  archs="arm64 x86_64"
  sha256() { shasum -a 256 "$1" | cut -d ' ' -f 1; }
else
  jobs=$(nproc)
  archs=$(uname -m)
  sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tls-stack.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A build step's own output only when it fails.
quietly() { # command...
  "$@" > "$work/step.log" 2>&1 || { cat "$work/step.log" >&2; refuse "failed: $*"; }
}

fetch() { # name version sha256 url
  local file="$1-$2.tar.gz"
  if [ -n "${TLS_STACK_SOURCES:-}" ]; then
    cp "$TLS_STACK_SOURCES/$file" "$work/$file" || refuse "TLS_STACK_SOURCES holds no $file"
  else
    curl --fail --location --silent --show-error --max-time 600 --output "$work/$file" "$4"
  fi
  [ "$(sha256 "$work/$file")" = "$3" ] || refuse "$file is not the pinned release (SHA-256 $(sha256 "$work/$file"))"
}
fetch openssl "$openssl_version" "$openssl_sha256" \
  "https://github.com/openssl/openssl/releases/download/openssl-$openssl_version/openssl-$openssl_version.tar.gz"
fetch nghttp2 "$nghttp2_version" "$nghttp2_sha256" \
  "https://github.com/nghttp2/nghttp2/releases/download/v$nghttp2_version/nghttp2-$nghttp2_version.tar.gz"
fetch curl "$curl_version" "$curl_sha256" "https://curl.se/download/curl-$curl_version.tar.gz"

build_for() { # arch
  local arch=$1 out="$work/out-$1" tree="$work/tree-$1" host openssl_target cflags
  local mac_only=""
  mkdir -p "$tree"
  for name in "openssl-$openssl_version" "nghttp2-$nghttp2_version" "curl-$curl_version"; do
    tar -xzf "$work/$name.tar.gz" -C "$tree"
  done
  if [ "$system" = Darwin ]; then
    cflags="-arch $arch -mmacosx-version-min=$minimum_macos -O2"
    case $arch in
      arm64) host=aarch64-apple-darwin openssl_target=darwin64-arm64-cc ;;
      x86_64) host=x86_64-apple-darwin openssl_target=darwin64-x86_64-cc ;;
      *) refuse "no build for $arch" ;;
    esac
    # The system's trust, and its Kerberos (the SDK's libgssapi_krb5, GSS.framework's).
    mac_only="--with-apple-sectrust"
  else
    cflags="-O2"
    host=$(cc -dumpmachine)
    openssl_target=linux-$arch
  fi

  echo "==> OpenSSL $openssl_version for $arch"
  # Its own folder for settings names nothing anyone could write: /var/empty is the system's,
  # empty, and no one's to fill. No engines, no loadable modules, no legacy provider.
  cd "$tree/openssl-$openssl_version"
  quietly ./Configure "$openssl_target" no-shared no-module no-engine no-legacy no-tests no-docs \
    --prefix="$out" --libdir=lib --openssldir=/var/empty/tervinola-openssl CFLAGS="$cflags"
  quietly make -j"$jobs" build_libs
  quietly make install_dev

  echo "==> nghttp2 $nghttp2_version for $arch"
  cd "$tree/nghttp2-$nghttp2_version"
  quietly ./configure --host="$host" --prefix="$out" --libdir="$out/lib" --enable-lib-only --disable-shared \
    --enable-static CFLAGS="$cflags"
  quietly make -j"$jobs"
  quietly make install

  echo "==> libcurl $curl_version for $arch"
  # HTTPS and its proxies (HTTP, HTTPS, SOCKS) only; no file or folder of roots, and no
  # fallback to OpenSSL's own.
  cd "$tree/curl-$curl_version"
  # shellcheck disable=SC2086 # mac_only is one option or none
  PKG_CONFIG_PATH="$out/lib/pkgconfig" quietly ./configure --host="$host" --prefix="$out" --libdir="$out/lib" \
      --disable-shared --enable-static --with-openssl="$out" --with-nghttp2="$out" --with-gssapi \
      --with-zlib --enable-ipv6 --enable-ntlm --enable-proxy $mac_only \
      --without-ca-bundle --without-ca-path --without-ca-fallback \
      --without-libpsl --without-brotli --without-zstd --without-libidn2 \
      --without-libssh2 --without-libssh --without-nghttp3 --without-ngtcp2 \
      --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
      --disable-pop3 --disable-imap --disable-smb --disable-smtp --disable-gopher --disable-mqtt \
      --disable-ftp --disable-file --disable-ipfs --disable-websockets --disable-docs --disable-manual \
    CFLAGS="$cflags"
  quietly make -j"$jobs" -C lib
  quietly make -C lib install
  quietly make -C include install
  cd "$origin"
}

for arch in $archs; do
  build_for "$arch"
done

echo "==> Into $prefix"
rm -rf "${prefix:?}/include" "${prefix:?}/lib"
mkdir -p "$prefix/lib"
first=${archs%% *}
# The headers are the same for both: OpenSSL's configuration differs by word size only, and
# both are 64-bit.
cp -R "$work/out-$first/include" "$prefix/include"
for library in libcurl.a libssl.a libcrypto.a libnghttp2.a; do
  if [ "$system" = Darwin ]; then
    parts=""
    for arch in $archs; do parts="$parts $work/out-$arch/lib/$library"; done
    # shellcheck disable=SC2086 # one path per word
    lipo -create $parts -output "$prefix/lib/$library"
  else
    cp "$work/out-$first/lib/$library" "$prefix/lib/$library"
  fi
done

echo "==> What the built libcurl says of itself"
cat > "$work/report.c" <<'C'
#include <curl/curl.h>
#include <stdio.h>

int main(void)
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    printf("libcurl %s, %s:", info->version, info->ssl_version);
    for (const char *const *feature = info->feature_names; feature && *feature; ++feature)
        printf(" %s", *feature);
    printf("\n");
    return 0;
}
C
if [ "$system" = Darwin ]; then
  links="-lgssapi_krb5 -lresolv -lz -framework CoreFoundation -framework CoreServices -framework Security
         -framework SystemConfiguration"
else
  links="$(krb5-config --libs gssapi) -lz -lpthread -ldl"
fi
# shellcheck disable=SC2086 # the libraries, one a word
cc -I"$prefix/include" "$work/report.c" "$prefix/lib/libcurl.a" "$prefix/lib/libnghttp2.a" \
  "$prefix/lib/libssl.a" "$prefix/lib/libcrypto.a" $links -o "$work/report"
said=$("$work/report")
echo "$said"
needs="OpenSSL/$openssl_version NTLM GSS-API SPNEGO HTTP2 IPv6"
[ "$system" = Darwin ] && needs="$needs AppleSecTrust"
case "$said" in "libcurl $curl_version, "*) ;; *) refuse "the built libcurl is not $curl_version: $said" ;; esac
for need in $needs; do
  case " $said " in *" $need "* | *" $need:"*) ;; *) refuse "the built libcurl lacks $need: $said" ;; esac
done
echo "$pins" > "$prefix/tls-stack.txt"
echo "tls-stack.sh: built into $prefix"
