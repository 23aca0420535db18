#!/usr/bin/env bash
# Compiles the Mac-only Objective-C++ sources on Linux against GNUstep's Foundation and AppKit
# headers, as a check of their syntax, types and calls (warnings are errors). No Mac framework
# other than these two may appear in them for this to hold; linking happens only on a Mac.
#   tests/mac_sources.sh SOURCE_FOLDER
set -euo pipefail
source_folder=$1
gcc_include=$(dirname "$(gcc -print-file-name=include/objc/objc.h)")/..
status=0
while IFS= read -r -d '' file; do
  if clang++ -std=c++20 -fsyntax-only -x objective-c++ -fobjc-runtime=gcc -Werror -Wall \
       -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_RUNTIME=1 -fobjc-exceptions \
       -I"$source_folder/tests/support/darwin" -I"$source_folder/src" -I/usr/include/GNUstep \
       -include "$source_folder/tests/support/darwin/FoundationOfMacOS.h" \
       -idirafter "$gcc_include" "$file"; then
    echo "compiles: ${file#"$source_folder"/}"
  else
    status=1
  fi
done < <(find "$source_folder/src" -name '*.mm' -print0)
exit $status
