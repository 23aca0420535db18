#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the code and the shell scripts, builds with
# warnings as errors and runs the tests; builds everything again with clang and compiles every
# source once against libc++'s headers, as Apple's toolchain would; then builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests once more.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
# Works the same in a clone and in an unpacked source archive: no git needed.
find src tests bench packaging \( -name '*.cpp' -o -name '*.h' -o -name '*.mm' \) -print0 | xargs -0 clang-format --dry-run --Werror
find scripts bench demo packaging tests .ci -name '*.sh' -print0 | xargs -0 shellcheck .ci/run

run_suite() { # build-folder, extra CMake arguments...
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS=ON "$@"
  cmake --build "$folder"
  ctest --test-dir "$folder" --output-on-failure
}

run_suite build-test
# Apple's toolchain is clang with libc++: a warning only clang gives, or an include that
# libstdc++ brings in by itself, would stop the Mac build.
cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWARNINGS_AS_ERRORS=ON -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build-clang
python3 tests/libcxx_syntax.py . build-clang
# Qt keeps some allocations until exit on purpose; leak reports would be noise.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-sanitize -DSANITIZE=ON
