#!/usr/bin/env bash
# Installs what the benchmarks need and builds the given benchmark targets in build-bench
# (release, no tests).   bench/build.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench --target "$@" >/dev/null
