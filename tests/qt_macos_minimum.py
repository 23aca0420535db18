#!/usr/bin/python3
"""The configuration refuses a Qt for macOS that needs a newer macOS than the program promises,
reading the need from Qt's CMake files or, where they say nothing, from QtCore's own binary: each
row is a small Mach-O file made here, thin or universal, with the load command that states it.

    qt_macos_minimum.py SOURCE_FOLDER
"""
import os
import struct
import subprocess
import sys
import tempfile

module = os.path.join(sys.argv[1], "cmake", "QtMacOSMinimum.cmake")
LC_BUILD_VERSION, LC_VERSION_MIN_MACOSX, LC_UUID = 0x32, 0x24, 0x1B
MACOS, IOS = 1, 2


def packed(version):
    major, minor = (int(part) for part in version.split("."))
    return major << 16 | minor << 8


def build_version(version, platform=MACOS):  # cmd, cmdsize, platform, minos, sdk, ntools
    return struct.pack("<6I", LC_BUILD_VERSION, 24, platform, packed(version), packed("15.0"), 0)


def version_min(version):  # cmd, cmdsize, version, sdk
    return struct.pack("<4I", LC_VERSION_MIN_MACOSX, 16, packed(version), packed("15.0"))


def uuid():
    return struct.pack("<2I", LC_UUID, 24) + bytes(16)


def image(*commands):  # a 64-bit Mach-O header and its load commands
    body = b"".join(commands)
    return struct.pack("<8I", 0xFEEDFACF, 0x01000007, 3, 6, len(commands), len(body), 0, 0) + body


def universal(*images):  # the fat header (big-endian) and each image at a 4 KiB boundary
    offsets, data = [], b""
    at = 4096
    for one in images:
        offsets.append(at)
        data += one + bytes(-len(one) % 4096)
        at += len(one) + (-len(one) % 4096)
    table = b"".join(struct.pack(">5I", 0x01000007, 3, off, len(one), 12) for off, one in zip(offsets, images))
    head = struct.pack(">2I", 0xCAFEBABE, len(images)) + table
    return head + bytes(4096 - len(head)) + data


cases = [  # (name, binary, what Qt's CMake files state, the refusal or "" when accepted)
    ("thin, needs 13.0", image(uuid(), build_version("13.0")), "", ""),
    ("thin, needs 12.0 (older load command)", image(version_min("12.0"), uuid()), "", ""),
    ("thin, needs 14.0", image(build_version("14.0")), "", "needs macOS 14.0 (QtCore's build-version load command)"),
    ("universal, both need 13.0", universal(image(build_version("13.0")), image(build_version("13.0"))), "", ""),
    ("universal, one needs 14.4", universal(image(build_version("13.0")), image(uuid(), build_version("14.4"))), "",
     "needs macOS 14.4"),
    ("a build version for another system only", image(build_version("13.0", IOS)), "", "does not say which macOS"),
    ("no version at all", image(uuid()), "", "does not say which macOS"),
    ("not a Mach-O file", b"\x7fELF" + bytes(60), "", "does not say which macOS"),
    ("the CMake files say 14.4", image(build_version("13.0")), "14.4", "needs macOS 14.4 (its CMake files)"),
    ("the CMake files say 13.0", image(build_version("14.0")), "13.0", ""),
]
failures = []
with tempfile.TemporaryDirectory() as folder:
    for name, binary, stated, refusal in cases:
        path = os.path.join(folder, "QtCore")
        with open(path, "wb") as f:
            f.write(binary)
        run = subprocess.run(["cmake", "-DMINIMUM=13.0", f"-DQT_CORE_BINARY={path}", f"-DSTATED={stated}", "-P", module],
                             capture_output=True, text=True, timeout=60)
        said = " ".join((run.stdout + run.stderr).split())
        if refusal and (run.returncode == 0 or refusal not in said):
            failures.append(f"{name}: not refused with {refusal!r}: {said}")
        if not refusal and run.returncode != 0:
            failures.append(f"{name}: refused: {said}")
print("\n".join(failures) if failures else f"all {len(cases)} Qt binaries judged")
sys.exit(1 if failures else 0)
