#!/usr/bin/env bash
# The test run on a Mac: builds the program and its tests and runs the suite (the tests that
# need Linux are not registered on macOS or skip themselves with the reason), then checks with
# the Mac's own tools what only a Mac can show. Needs Xcode's command-line tools, CMake, Ninja
# and Qt 6 for macOS. Written for the Mac's own bash 3.2: no arrays.
#   QT_PREFIX=~/Qt/6.8.3/macos scripts/test-macos.sh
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
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  if [ -f "$keychain" ]; then
    # shellcheck disable=SC2086 # one keychain path per word, as security printed them
    security list-keychains -d user -s $original_keychains
    security delete-keychain "$keychain" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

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

echo "==> Building and running the test suite"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS=ON -DCMAKE_PREFIX_PATH="$QT_PREFIX"
cmake --build "$build"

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
# longer writes by default; named outright, LibreSSL (the Mac's own openssl) and OpenSSL 3 both
# write it.
openssl pkcs12 -export -inkey "$work/installer.key" -in "$work/installer.pem" -passout pass:throwaway \
  -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -out "$work/installer.p12" 2>/dev/null
security create-keychain -p throwaway "$keychain"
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
productsign --keychain "$keychain" --sign "Throwaway Installer Signing" "$work/refused/unsigned.pkg" \
  "$work/refused/self-signed.pkg"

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

echo "==> Both processor families, where the Qt is universal"
qt_archs=$(lipo -archs "$QT_PREFIX/lib/QtCore.framework/QtCore")
if [[ " $qt_archs " == *" arm64 "* && " $qt_archs " == *" x86_64 "* ]]; then
  cmake -S . -B "$build-universal" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
    -DCMAKE_OSX_ARCHITECTURES="arm64;x86_64" -DCMAKE_PREFIX_PATH="$QT_PREFIX" >/dev/null
  cmake --build "$build-universal" --target TervinolaInstallHelper
  archs=$(lipo -archs "$build-universal/TervinolaInstallHelper.app/Contents/MacOS/TervinolaInstallHelper")
  check "lipo -archs lists arm64 and x86_64 ($archs)" \
    test "$(echo "$archs" | tr ' ' '\n' | sort | tr '\n' ' ')" = "arm64 x86_64 "
else
  echo "skipped: lipo (the Qt at $QT_PREFIX is $qt_archs only)"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
