#!/usr/bin/env bash
# The quick loop, once scripts/test.sh (or scripts/setup.sh test) has installed what is needed:
# builds only the table tests in build-quick and runs them (values in, a verdict out: no server,
# no window), in seconds. Other labels: scripts/quick.sh server | window | check | slow.
#   scripts/quick.sh [LABEL]
set -euo pipefail
cd "$(dirname "$0")/.."
label=${1:-table}
[ -f build-quick/CMakeCache.txt ] || cmake -S . -B build-quick -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
# The table tests need only their own programs; the others need what they start besides (the
# window in a process of its own, the demo, the proxy lookup), which the whole build makes.
if [ "$label" = table ]; then
  targets=$(ctest --test-dir build-quick -N -L table | sed -n 's/^ *Test *#[0-9]*: \(tst_[a-z_]*\)$/\1/p' | tr '\n' ' ')
  # shellcheck disable=SC2086 # one target a word
  cmake --build build-quick --target $targets
else
  cmake --build build-quick
fi
ctest --test-dir build-quick -L "$label" --output-on-failure
