#!/usr/bin/env bash
# The test run on a Mac: builds the program and its tests and runs the suite (the tests that
# need Linux are not registered on macOS or skip themselves with the reason), then checks with
# the Mac's own tools what only a Mac can show. Needs Xcode's command-line tools, CMake, Ninja
# and Qt 6 for macOS. Written for the Mac's own bash 3.2: no arrays.
#   QT_PREFIX=~/Qt/6.8.3/macos scripts/test-macos.sh
# WARNINGS_AS_ERRORS=OFF shows the compiler's warnings without failing on them (for a newer Xcode
# than the code was last checked with); the default is ON. TLS_STACK_PREFIX names where
# packaging/macos/tls-stack.sh builds the program's libcurl and OpenSSL (default
# ~/Library/Caches/tervinola-tls-stack; kept there between runs). A step the Mac may refuse to a
# job (an administrator's trust, a dialog) has a time limit and says NOT RUN instead of failing
# or waiting.
set -euo pipefail
cd "$(dirname "$0")/.."

refuse() {
  echo "test-macos.sh: $*" >&2
  exit 2
}
[ "$(uname -s)" = Darwin ] || refuse "runs on macOS only (scripts/test.sh is the Linux test run)"
[ -n "${QT_PREFIX:-}" ] || refuse "QT_PREFIX is not set (Qt for macOS, e.g. ~/Qt/6.8.3/macos)"
[ -d "$QT_PREFIX/lib/cmake/Qt6" ] || refuse "QT_PREFIX ($QT_PREFIX) holds no Qt 6 for CMake"

build="build-macos"
work=$(mktemp -d "${TMPDIR:-/tmp}/tervinola-macos.XXXXXX")
keychain=$work/throwaway.keychain-db
original_keychains=$(security list-keychains -d user | tr -d '"' | tr '\n' ' ')
server_pid=""
proxy_pid=""
proxied_service=""
trusted_root_added=""
cleanup() {
  if [ -n "$trusted_root_added" ]; then
    with_limit 30 sudo -n security remove-trusted-cert -d "$build/tests/certificates/ca.pem" || true
    with_limit 30 sudo -n security delete-certificate -Z "$trusted_root_added" /Library/Keychains/System.keychain ||
      true
  fi
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -z "$proxy_pid" ] || kill "$proxy_pid" 2>/dev/null || true
  [ -z "$proxied_service" ] || with_limit 30 sudo -n networksetup -setsecurewebproxystate "$proxied_service" off ||
    true
  if [ -f "$keychain" ]; then
    # shellcheck disable=SC2086 # one keychain path per word, as security printed them
    security list-keychains -d user -s $original_keychains
    security delete-keychain "$keychain" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command for at most SECONDS (the Mac has no timeout(1)); its status, or 124 when the time
# ran out and it was ended.
with_limit() { # seconds command...
  local seconds=$1 pid watcher status
  shift
  "$@" &
  pid=$!
  (sleep "$seconds" && kill "$pid" 2>/dev/null && touch "$work/limit.$pid") &
  watcher=$!
  status=0
  wait "$pid" || status=$?
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  if [ -f "$work/limit.$pid" ]; then
    rm -f "$work/limit.$pid"
    return 124
  fi
  return "$status"
}
# The SHA-1 fingerprint security(1) deletes a certificate by: exactly the one added, never another
# of the same name.
fingerprint() { # pem
  openssl x509 -noout -fingerprint -sha1 -in "$1" | sed -e 's/.*=//' -e 's/://g'
}

failures=0
passed=0
check() { # what, command...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

echo "==> The program's TLS stack: libcurl and OpenSSL, built from the pinned sources once"
tls_stack=${TLS_STACK_PREFIX:-$HOME/Library/Caches/tervinola-tls-stack}
packaging/macos/tls-stack.sh "$tls_stack"

echo "==> Building and running the test suite"
# The SDK named outright: CMake 4 no longer picks one by itself.
sdk=$(xcrun --sdk macosx --show-sdk-path)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-ON}" \
  -DCMAKE_OSX_SYSROOT="$sdk" -DCMAKE_PREFIX_PATH="$QT_PREFIX" -DTLS_STACK_PREFIX="$tls_stack"
cmake --build "$build"

echo "==> What the program links: the pinned libcurl with OpenSSL and the system's trust"
curl_pinned=$(sed -n 's/^curl \([^ ]*\) .*/\1/p' "$tls_stack/tls-stack.txt")
"$build/tests/tls_stack_report" --require "$curl_pinned" ||
  refuse "the program does not link the pinned libcurl $curl_pinned with OpenSSL, the system's trust, NTLM, GSS-API, SPNEGO, HTTP/2 and IPv6"

echo "==> Packages the system's checker must refuse: unsigned, and signed by a throwaway certificate"
mkdir -p "$work/root/payload" "$work/refused"
echo "a payload" > "$work/root/payload/readme.txt"
pkgbuild --quiet --root "$work/root" --identifier org.example.throwaway --version 1 \
  --install-location /tmp/tervinola-throwaway "$work/refused/unsigned.pkg"
# A self-signed certificate for installer signing, in a keychain of its own that is removed at
# the end; the system trusts neither it nor anything it signs.
cat > "$work/installer.cnf" <<'EOF'
[req]
distinguished_name = subject
x509_extensions = installer
prompt = no
[subject]
CN = Throwaway Installer Signing
[installer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, codeSigning, 1.2.840.113635.100.4.13
EOF
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -config "$work/installer.cnf" \
  -keyout "$work/installer.key" -out "$work/installer.pem" 2>/dev/null
# security import reads only the older PKCS#12 encryption (3DES, SHA-1 MAC), which OpenSSL 3 no
# longer writes by default; named outright, every openssl a Mac may put first on the path writes
# it: the Mac's own LibreSSL, and whichever OpenSSL a runner image puts before it.
openssl pkcs12 -export -inkey "$work/installer.key" -in "$work/installer.pem" -passout pass:throwaway \
  -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -out "$work/installer.p12" 2>/dev/null
security create-keychain -p throwaway "$keychain"
# Without a timeout and not on sleep: a new keychain locks after five minutes idle, and the
# proxy's step, which reads it after the whole suite, would then meet a locked one.
security set-keychain-settings "$keychain"
security unlock-keychain -p throwaway "$keychain"
# shellcheck disable=SC2086 # one keychain path per word, as security printed them
security list-keychains -d user -s "$keychain" $original_keychains
security import "$work/installer.p12" -k "$keychain" -P throwaway -T /usr/bin/productsign
security set-key-partition-list -S apple-tool:,apple: -s -k throwaway "$keychain" >/dev/null
# Captured before it is searched: a pipe into grep -q can end the writer with SIGPIPE.
identities=$(security find-identity "$keychain")
case "$identities" in
  *"Throwaway Installer Signing"*) ;;
  *) refuse "the throwaway signing identity is not usable in its keychain: $identities" ;;
esac
# Should productsign refuse the throwaway identity, the suite goes on with the unsigned package alone.
if ! productsign --keychain "$keychain" --sign "Throwaway Installer Signing" "$work/refused/unsigned.pkg" \
  "$work/refused/self-signed.pkg"; then
  rm -f "$work/refused/self-signed.pkg"
  echo "NOT RUN: the checker's refusal of a self-signed package (productsign refused the throwaway identity)"
fi

echo "==> The keychain lookup of a proxy's login, against throwaway items in the throwaway keychain"
# -A: any program may read them, so that no dialog waits for a click. The secure web proxy's item
# (htsx, what HTTPS downloads go through) is asked before the HTTP proxy's (htpx).
security add-internet-password -A -r htsx -s proxy.tervinola.test -P 3129 -a https-user -w https-secret "$keychain"
security add-internet-password -A -r htpx -s proxy.tervinola.test -P 3129 -a http-user -w http-secret "$keychain"
security add-internet-password -A -r htpx -s proxy.tervinola.test -P 3128 -a http-user -w http-secret "$keychain"
security add-internet-password -A -r htsx -s empty.tervinola.test -P 3128 -a empty-user -w "" "$keychain"
security add-internet-password -A -r "sox " -s socks.tervinola.test -P 1080 -a socks-user -w socks-secret "$keychain"
looks_up() { # host port expected
  local found
  found=$("$build/tests/proxy_keychain_lookup" "$1" "$2") || return 1
  [ "$found" = "$3" ] || { echo "found: $found" >&2; return 1; }
}
check "keychain: the secure web proxy's item first" looks_up proxy.tervinola.test 3129 "https-user https-secret"
check "keychain: the HTTP proxy's item" looks_up proxy.tervinola.test 3128 "http-user http-secret"
check "keychain: none for another port" looks_up proxy.tervinola.test 3130 none
check "keychain: none for an unknown host" looks_up other.tervinola.test 3128 none
check "keychain: none for an empty password" looks_up empty.tervinola.test 3128 none
check "keychain: a SOCKS proxy's item" looks_up socks.tervinola.test 1080 "socks-user socks-secret"

echo "==> The test suite (the real checker judges the two packages in tst_verification)"
check "the test suite passes" env REFUSED_PACKAGES="$work/refused" QT_QPA_PLATFORM=offscreen LC_ALL=en_US.UTF-8 \
  QT_SSL_USE_TEMPORARY_KEYCHAIN=1 ctest --test-dir "$build" --output-on-failure

app=$build/TervinolaInstallHelper.app
echo "==> The bundle as macOS reads it"
check "plutil -lint: Info.plist" plutil -lint "$app/Contents/Info.plist"
check "plutil -lint: de.lproj/InfoPlist.strings" plutil -lint "$app/Contents/Resources/de.lproj/InfoPlist.strings"
check "LSMinimumSystemVersion is 13.0" \
  test "$(plutil -extract LSMinimumSystemVersion raw -o - "$app/Contents/Info.plist")" = 13.0
icons_read() {
  iconutil --convert iconset --output "$work/icon.iconset" "$app/Contents/Resources/TervinolaInstallHelper.icns" &&
    for name in 16x16 16x16@2x 32x32 32x32@2x 128x128 128x128@2x 256x256 256x256@2x 512x512 512x512@2x; do
      [ -s "$work/icon.iconset/icon_$name.png" ] || { echo "no icon_$name.png" >&2; return 1; }
    done
}
check "iconutil reads the icon set back at every size" icons_read
# Each output is captured before it is searched: under pipefail a pipe into grep -q fails
# whenever grep stops reading before the writer is done (SIGPIPE).
contains() { # text pattern
  grep -q -- "$2" <<< "$1"
}
contains_anycase() { # text pattern
  grep -qi -- "$2" <<< "$1"
}
signed_adhoc() {
  local shown
  cp -R "$app" "$work/adhoc.app" &&
    codesign --force --deep --options runtime --sign - "$work/adhoc.app" &&
    codesign --verify --strict --verbose=2 "$work/adhoc.app" &&
    shown=$(codesign --display --verbose=2 "$work/adhoc.app" 2>&1) &&
    contains "$shown" "flags=.*runtime"
}
check "an ad-hoc signature with the hardened runtime verifies strictly" signed_adhoc

echo "==> A download against a slow local server: the activity and the marks of a download"
mkdir -p "$work/Downloads"
# It begins as an installer package does, or the program refuses it.
{ printf 'xar!'; head -c 4194300 /dev/urandom; } > "$work/package.bin"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url="https://127.0.0.1:$port/downloads/zandorup_client_latest.pkg"
certificates=$build/tests/certificates
python3 demo/serve.py --port "$port" --cert "$certificates/server.pem" --key "$certificates/server.key" \
  --package "$work/package.bin" --seconds 6 >/dev/null 2>&1 &
server_pid=$!
sleep 1
# The stand-in checker reads its report and status from files beside it.
mkdir -p "$work/checker"
cp tests/fixtures/checkers/report.sh "$work/checker/report.sh"
cp tests/fixtures/accepted-report.txt "$work/checker/report"
echo 0 > "$work/checker/status"
"$build/bench/bench_download_run" "$url" "$certificates/ca.pem" "$work/Downloads" \
  "$work/checker/report.sh" ABCDE12345 > "$work/run.txt" &
run_pid=$!
sleep 3
pmset -g assertions > "$work/assertions.txt"
check "the run ends with the package stored" wait "$run_pid"
check "pmset lists the program's activity during the run" \
  grep -q "Installationspaket laden und prüfen" "$work/assertions.txt"
package=$work/Downloads/zandorup_client.pkg
check "the stored package is the served one" cmp -s "$package" "$work/package.bin"
quarantined() {
  local quarantine
  quarantine=$(xattr -p com.apple.quarantine "$package") && contains "$quarantine" ";bench_download_run;"
}
check "the package carries the quarantine of a web download" quarantined
where_from() {
  local origins
  xattr -px com.apple.metadata:kMDItemWhereFroms "$package" | xxd -r -p > "$work/wherefrom.plist" &&
    origins=$(plutil -p "$work/wherefrom.plist") && contains "$origins" "\"$url\""
}
check "the package says where it came from" where_from

echo "==> The system's trust: a root an administrator adds, in a build without extra certificates"
# Why the download asks the system's trust: a company's root, trusted as an administrator trusts
# it (in the System keychain's trust settings only, nowhere OpenSSL looks), is trusted; once
# removed, the authority is named. Changing an administrator's trust asks for a password since
# macOS 11, and hosted runners may refuse it: then this says NOT RUN.
root=$certificates/ca.pem
if ! sudo -n true 2>/dev/null; then
  echo "NOT RUN: the system's trust of an added root (sudo asks for a password here)"
elif ! with_limit 60 sudo -n security add-trusted-cert -d -r trustRoot -k /Library/Keychains/System.keychain "$root"; then
  echo "NOT RUN: the system's trust of an added root (this Mac did not let the job set it within 60 s)"
  with_limit 30 sudo -n security delete-certificate -Z "$(fingerprint "$root")" /Library/Keychains/System.keychain ||
    true
else
  trusted_root_added=$(fingerprint "$root")
  rm -rf "$work/Trusted" && mkdir -p "$work/Trusted"
  check "with the test root trusted by the system, a build without extra certificates downloads" \
    with_limit 120 "$build/bench/bench_download_run" "$url" "" "$work/Trusted" "$work/checker/report.sh" ABCDE12345
  with_limit 30 sudo -n security remove-trusted-cert -d "$root" || true
  with_limit 30 sudo -n security delete-certificate -Z "$trusted_root_added" /Library/Keychains/System.keychain ||
    true
  trusted_root_added=""
  rm -rf "$work/Untrusted" && mkdir -p "$work/Untrusted"
  untrusted_named() {
    local said
    said=$(with_limit 120 "$build/bench/bench_download_run" "$url" "" "$work/Untrusted" "$work/checker/report.sh" \
      ABCDE12345 2>&1) && return 1
    contains "$said" 'Zertifizierungsstelle („Test CA“)'
  }
  check "with the root removed, the download names the authority" untrusted_named
fi

echo "==> Through the system's secure web proxy, the login from the keychain"
# The program reads a Mac's proxy from the system settings only, which are those of the service
# that carries the default route. The proxy is set for that service (networksetup needs root: the
# hosted runners' sudo asks no password) and put back off at the end; it asks for a login, which
# only the throwaway keychain holds.
default_device=$(route -n get default 2>/dev/null | awk '/interface:/ { print $2 }' || true)
service=""
if [ -n "$default_device" ]; then
  # networksetup -listnetworkserviceorder: "(1) Ethernet", then "(Hardware Port: ..., Device: en0)".
  service=$(networksetup -listnetworkserviceorder 2>/dev/null |
    awk -v device="$default_device" '/^\([0-9*]+\) / { sub(/^\([0-9*]+\) /, ""); name = $0 }
      index($0, "Device: " device ")") { print name; exit }' || true)
fi
if ! sudo -n true 2>/dev/null; then
  echo "NOT RUN: the download through the system's secure web proxy (sudo asks for a password here)"
elif [ -z "$service" ]; then
  echo "NOT RUN: the download through the system's secure web proxy (no network service carries the default" \
    "route${default_device:+ on $default_device})"
else
  kill "$server_pid" 2>/dev/null || true
  free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  proxy_port=$(free_port)
  port=$(free_port)
  python3 tests/helpers/connect_proxy.py --port "$proxy_port" --user proxy-user --password proxy-secret \
    --log "$work/proxy.log" &
  proxy_pid=$!
  security add-internet-password -A -r htsx -s 127.0.0.1 -P "$proxy_port" -a proxy-user -w proxy-secret "$keychain"
  proxied_service=$service
  if ! with_limit 30 sudo -n networksetup -setsecurewebproxy "$service" 127.0.0.1 "$proxy_port" off; then
    echo "NOT RUN: the download through the system's secure web proxy (networksetup did not set it within 30 s)"
  else
    python3 demo/serve.py --port "$port" --cert "$certificates/server.pem" --key "$certificates/server.key" \
      --package "$work/package.bin" --seconds 1 >/dev/null 2>&1 &
    server_pid=$!
    sleep 1
    mkdir -p "$work/ProxiedDownloads"
    # Under a name of the tests' own, which the test certificate carries and no bypass list holds
    # (a runner's own name ends in .local, which the system's default exceptions send direct); it
    # resolves nowhere, and the proxy sends it to the test server on loopback.
    test_host=downloads.tervinola.test
    proxied_url="https://$test_host:$port/downloads/zandorup_client_latest.pkg"
    looked_up=$("$build/tests/proxy_lookup" "$proxied_url" 2>&1 || true)
    echo "the system's settings name for $proxied_url:"
    echo "$looked_up"
    named_the_proxy() {
      [ "$(head -n 1 <<< "$looked_up")" = "http 127.0.0.1:$proxy_port" ] ||
        { echo "the lookup named another way than the test proxy: $looked_up" >&2; return 1; }
    }
    check "the system's settings name the test proxy for the download" named_the_proxy
    QT_QPA_PLATFORM=offscreen "$build/tests/run_in_window" "$proxied_url" "$work/ProxiedDownloads" \
      "$work/checker/report.sh" --close-when-ended > "$work/proxied.txt" &
    window_pid=$!
    (sleep 60 && kill "$window_pid" 2>/dev/null) &
    watchdog_pid=$!
    wait "$window_pid" || true
    kill "$watchdog_pid" 2>/dev/null || true
    proxied() {
      local ended log
      ended=$(cat "$work/proxied.txt" 2>/dev/null || true)
      log=$(cat "$work/proxy.log" 2>/dev/null || true)
      if [ "$ended" = "done" ] && contains "$log" "407" && contains_anycase "$log" "CONNECT $test_host:$port" &&
        cmp -s "$work/ProxiedDownloads/zandorup_client.pkg" "$work/package.bin"; then
        return 0
      fi
      echo "the run ended: $ended; the proxy logged: $log" >&2
      return 1
    }
    check "a download through the secure web proxy, which asked, with the keychain's login and no prompt" proxied
    with_limit 30 sudo -n networksetup -setsecurewebproxystate "$service" off || true
    proxied_service=""
  fi
fi

echo "==> Both processor families, where the Qt is universal"
qt_archs=$(lipo -archs "$QT_PREFIX/lib/QtCore.framework/QtCore")
if [[ " $qt_archs " == *" arm64 "* && " $qt_archs " == *" x86_64 "* ]]; then
  cmake -S . -B "$build-universal" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
    -DCMAKE_OSX_ARCHITECTURES="arm64;x86_64" -DCMAKE_OSX_SYSROOT="$sdk" -DCMAKE_PREFIX_PATH="$QT_PREFIX" \
    -DTLS_STACK_PREFIX="$tls_stack" >/dev/null
  cmake --build "$build-universal" --target TervinolaInstallHelper
  archs=$(lipo -archs "$build-universal/TervinolaInstallHelper.app/Contents/MacOS/TervinolaInstallHelper")
  check "lipo -archs lists arm64 and x86_64 ($archs)" \
    test "$(echo "$archs" | tr ' ' '\n' | sort | tr '\n' ' ')" = "arm64 x86_64 "
else
  echo "skipped: lipo (the Qt at $QT_PREFIX is $qt_archs only)"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
