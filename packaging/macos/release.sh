#!/usr/bin/env bash
# Builds, signs, notarizes and checks the macOS release of the program, on a Mac with Xcode's
# command-line tools, CMake, Ninja and the universal Qt 6.8 LTS (both arm64 and x86_64; a newer
# Qt may need a newer macOS than the program promises, and the build refuses it). Every step
# stops the release when it fails. Written for the Mac's own bash 3.2: no arrays.
#
#   PACKAGE_DOWNLOAD_URL=https://<server>/downloads/zandorup_client_latest.pkg \
#   EXPECTED_TEAM_ID=<team ID of the package's installer certificate> \
#   SIGNING_IDENTITY="Developer ID Application: <name> (<team ID>)" \
#   NOTARY_PROFILE=<notarytool keychain profile> \
#   BUNDLE_IDENTIFIER=<bundle identifier> \
#   QT_PREFIX=<the universal Qt for macOS, e.g. ~/Qt/6.8.3/macos> \
#   packaging/macos/release.sh
#
# Result: build-release/TervinolaInstallHelper.app, signed with the hardened runtime and a
# timestamp, notarized with the ticket stapled, and TervinolaInstallHelper.zip beside it. Its
# libcurl and OpenSSL are the program's own, built from the pinned sources into
# build-release-tls-stack (packaging/macos/tls-stack.sh; TLS_STACK_PREFIX names another folder).
set -euo pipefail
cd "$(dirname "$0")/../.."

refuse() {
  echo "release.sh: $*" >&2
  exit 2
}

# The built-in placeholders must never ship.
placeholder_url=https://download.tervinola.example/downloads/zandorup_client_latest.pkg
placeholder_team=ABCDE12345
placeholder_bundle=example.tervinola.installhelper

[ -n "${PACKAGE_DOWNLOAD_URL:-}" ] || refuse "PACKAGE_DOWNLOAD_URL is not set"
[ -n "${EXPECTED_TEAM_ID:-}" ] || refuse "EXPECTED_TEAM_ID is not set"
[ "$PACKAGE_DOWNLOAD_URL" != "$placeholder_url" ] || refuse "PACKAGE_DOWNLOAD_URL is the placeholder"
[ "$EXPECTED_TEAM_ID" != "$placeholder_team" ] || refuse "EXPECTED_TEAM_ID is the placeholder"
[[ "$PACKAGE_DOWNLOAD_URL" == https://*/downloads/zandorup_client_latest.pkg ]] ||
  refuse "PACKAGE_DOWNLOAD_URL must be an https location ending in /downloads/zandorup_client_latest.pkg"
[[ "$EXPECTED_TEAM_ID" =~ ^[A-Z0-9]{10}$ ]] || refuse "EXPECTED_TEAM_ID must be ten capital letters and digits"
[ -n "${SIGNING_IDENTITY:-}" ] || refuse "SIGNING_IDENTITY is not set"
[ -n "${NOTARY_PROFILE:-}" ] || refuse "NOTARY_PROFILE is not set"
[ -n "${BUNDLE_IDENTIFIER:-}" ] || refuse "BUNDLE_IDENTIFIER is not set"
[ "$BUNDLE_IDENTIFIER" != "$placeholder_bundle" ] || refuse "BUNDLE_IDENTIFIER is the placeholder"
[ -n "${QT_PREFIX:-}" ] || refuse "QT_PREFIX is not set (the universal Qt 6.8 LTS for macOS, e.g. ~/Qt/6.8.3/macos)"
[ -x "$QT_PREFIX/bin/macdeployqt" ] || refuse "QT_PREFIX ($QT_PREFIX) is no Qt for macOS: it has no bin/macdeployqt"
[ "$(uname -s)" = Darwin ] || refuse "runs on macOS only"

build="build-release"
app=$build/TervinolaInstallHelper.app
zip=$build/TervinolaInstallHelper.zip

step() { echo "==> $*"; }

step "Building the TLS stack: libcurl with OpenSSL 3, nghttp2 and the system's trust, universal"
tls_stack=${TLS_STACK_PREFIX:-build-release-tls-stack}
packaging/macos/tls-stack.sh "$tls_stack"
tls_stack=$(cd "$tls_stack" && pwd)

step "Configuring the release for arm64 and x86_64"
rm -rf "$build"
# The deployment target comes from the build's one minimum macOS setting; the SDK is named
# outright, since CMake 4 no longer picks one by itself.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF \
  -DCMAKE_OSX_ARCHITECTURES="arm64;x86_64" -DCMAKE_PREFIX_PATH="$QT_PREFIX" \
  -DCMAKE_OSX_SYSROOT="$(xcrun --sdk macosx --show-sdk-path)" \
  -DPACKAGE_DOWNLOAD_URL="$PACKAGE_DOWNLOAD_URL" -DEXPECTED_TEAM_ID="$EXPECTED_TEAM_ID" \
  -DBUNDLE_IDENTIFIER="$BUNDLE_IDENTIFIER" -DTLS_STACK_PREFIX="$tls_stack"

step "Building"
cmake --build "$build" --target TervinolaInstallHelper

step "Checking that the program runs natively on both processor families"
archs=$(lipo -archs "$app/Contents/MacOS/TervinolaInstallHelper")
for arch in arm64 x86_64; do
  [[ " $archs " == *" $arch "* ]] || refuse "the program is built for '$archs', not for $arch"
done

step "Copying Qt into the bundle, signing with the hardened runtime and a timestamp"
# macdeployqt reports what went wrong (signing included) as ERROR lines and still exits 0.
deploy_log=$build/macdeployqt.log
"$QT_PREFIX/bin/macdeployqt" "$app" -always-overwrite -hardened-runtime -timestamp \
  -codesign="$SIGNING_IDENTITY" 2>&1 | tee "$deploy_log"
if grep -q "ERROR" "$deploy_log"; then
  refuse "macdeployqt reported errors (see $deploy_log)"
fi
step "Checking that the program links only the system's libraries and the Qt the bundle carries"
foreign=$(find "$app/Contents" -type f -perm -u+x -print0 | xargs -0 otool -L 2>/dev/null |
  bash packaging/macos/foreign_links.sh)
[ -z "$foreign" ] || refuse "the bundle links libraries that not every Mac has: $foreign"
# The bundle itself last, over everything macdeployqt signed inside it.
codesign --force --options runtime --timestamp --sign "$SIGNING_IDENTITY" "$app"

step "Verifying the signature strictly"
codesign --verify --deep --strict --verbose=2 "$app"

step "Notarizing"
ditto -c -k --keepParent "$app" "$zip"
result=$build/notarization.json
xcrun notarytool submit "$zip" --keychain-profile "$NOTARY_PROFILE" --wait --output-format json > "$result"
status=$(plutil -extract status raw -o - "$result")
[ "$status" = Accepted ] || refuse "notarization ended with '$status' (see $result and 'xcrun notarytool log')"

step "Stapling the ticket"
xcrun stapler staple "$app"
xcrun stapler validate "$app"

step "Asking the system's assessment"
spctl --assess --type execute --verbose=2 "$app"
rm -f "$zip"
ditto -c -k --keepParent "$app" "$zip"
echo "Release ready: $app and $zip"
