#!/usr/bin/env bash
# Reads `otool -L` output for the files of an application bundle on standard input and prints
# every library one of them links that is neither the system's own (/usr/lib, /System/Library)
# nor inside the bundle (@rpath, @executable_path, @loader_path: the Qt frameworks that
# macdeployqt copies in), one a line as "file: library". Prints nothing when all is well. A
# notarized application loads no library of another team, and a Mac that lacks a library the
# build machine had (Homebrew's libcurl or OpenSSL) would not start the program at all.
# Written for the Mac's own bash 3.2.
set -euo pipefail
file=""
while IFS= read -r line; do
  case "$line" in
    [[:space:]]*)
      library=${line#"${line%%[![:space:]]*}"}
      library=${library%% (compatibility*}
      case "$library" in
        /usr/lib/* | /System/Library/* | @rpath/* | @executable_path/* | @loader_path/*) ;;
        *) echo "$file: $library" ;;
      esac
      ;;
    *:) file=${line%:} ;;
  esac
done
