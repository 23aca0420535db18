#!/usr/bin/env bash
# Installs what this project needs on Debian 12 and is not there yet (as root, or through sudo).
#   scripts/setup.sh build   compiler, CMake, Qt 6 and its German texts
#   scripts/setup.sh test    build + what the tests use
#   scripts/setup.sh run     build + a virtual display, a screenshot tool and the demo's tools
#   scripts/setup.sh bench   build + nginx, curl and squid for the download benchmarks
set -euo pipefail

build=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev qt6-svg-dev
       qt6-translations-l10n xdg-utils fonts-dejavu-core findutils coreutils openssl libssl-dev
       libkrb5-dev libcurl4-openssl-dev libproxy-dev)
declare -A extra=(
  [build]=""
  [test]="clang-format shellcheck nginx clang clang-19 libc++-19-dev libc++abi-19-dev libgnustep-base-dev libgnustep-gui-dev openssl python3 python3-h2 python3-pyatspi at-spi2-core dbus-bin dbus-daemon xvfb xauth tinyproxy microsocks dante-server squid-openssl libproxy1-plugin-webkit krb5-kdc krb5-admin-server krb5-user"
  [run]="openssl python3 xvfb xauth x11-utils imagemagick icewm libproxy1-plugin-webkit"
  [bench]="nginx curl openssl python3 xvfb xauth time squid-openssl"
)

wanted=("${build[@]}")
for group in "${@:-build}"; do
  [[ -v "extra[$group]" ]] || { echo "unknown group: $group" >&2; exit 2; }
  read -ra more <<< "${extra[$group]}"
  wanted+=("${more[@]}")
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
