#!/usr/bin/python3
"""Compiles every C++ source of the program, its tests and benchmarks once against libc++'s
headers, the standard library of Apple's toolchain, syntax only (Debian's Qt is built for
libstdc++, so nothing is linked): an include that libstdc++ brings in by itself and libc++ does
not stops here rather than on a Mac. The sources whose macOS branches need no Mac header are
compiled once more with those branches taken (`Q_OS_MACOS` set), so that a slip there shows
before a Mac builds them; the others' branches are compiled only on a Mac. Takes the commands of
a clang build folder made with CMAKE_EXPORT_COMPILE_COMMANDS.

    libcxx_syntax.py SOURCE_FOLDER CLANG_BUILD_FOLDER
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

source, build = (os.path.realpath(folder) for folder in sys.argv[1:3])
with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
    entries = json.load(f)


# Their macOS branches call only libcurl, OpenSSL, Qt and the C library. NegotiateToken.cpp
# (GSS.framework) and PackageFacts.cpp (the Mac's own xattr calls) are not among them.
MAC_BRANCHES = ("src/download/transport/CurlTransfer.cpp", "src/download/transport/CurlTransferEnd.cpp",
                "src/download/transport/ServerChainOpenSsl.cpp", "src/download/proxy/SystemProxy.cpp",
                "src/ui/TervinolaInstallHelperApp.cpp")


def syntax_command(entry, mac=False):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MT", "-MF"):
            skip = True
        elif word not in ("-c", "-MD"):
            kept.append(word)
    return kept + ["-fsyntax-only", "-stdlib=libc++"] + (["-DQ_OS_MACOS"] if mac else [])


ours = [entry for entry in entries
        if os.path.realpath(entry["file"]).startswith(source + os.sep)
        and not os.path.realpath(entry["file"]).startswith(build + os.sep)
        and entry["file"].endswith(".cpp")]


def check(job):
    entry, mac = job
    run = subprocess.run(syntax_command(entry, mac), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"] + (" (its macOS branches)" if mac else ""), run.returncode, run.stderr


mac = [entry for entry in ours if os.path.relpath(os.path.realpath(entry["file"]), source) in MAC_BRANCHES]
if len({entry["file"] for entry in mac}) != len(MAC_BRANCHES):
    print("not every source named for its macOS branches is built:", MAC_BRANCHES)
    sys.exit(1)
jobs = [(entry, False) for entry in ours] + [(entry, True) for entry in mac]


failures = 0
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for path, status, said in pool.map(check, jobs):
        if status != 0:
            failures += 1
            print(f"FAILED against libc++: {os.path.relpath(path, source)}\n{said}")
print(f"{len(jobs) - failures} of {len(jobs)} compiles against libc++ pass ({len(mac)} with macOS branches)")
sys.exit(1 if failures or not ours else 0)
