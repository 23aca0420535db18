#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors and runs the
# tests; then builds again with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# tests once more.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

run_suite() { # build-folder, extra CMake arguments...
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS=ON "$@"
  cmake --build "$folder"
  ctest --test-dir "$folder" --output-on-failure
}

run_suite build-test
# Qt keeps some allocations until exit on purpose; leak reports would be noise.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-sanitize -DSANITIZE=ON
