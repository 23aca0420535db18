#!/usr/bin/python3
"""The macOS release script refuses, before it does anything, to build a release without the
settings it needs, with the built-in placeholders, or anywhere but on a Mac; and it holds nothing
that the Mac's own bash 3.2 would stop on.

    release_refusals.py SOURCE_FOLDER
"""
import os
import platform
import re
import subprocess
import sys
import tempfile

script = os.path.join(sys.argv[1], "packaging", "macos", "release.sh")
good = {
    "PACKAGE_DOWNLOAD_URL": "https://downloads.example.org/downloads/zandorup_client_latest.pkg",
    "EXPECTED_TEAM_ID": "QWERTY1234",
    "SIGNING_IDENTITY": "Developer ID Application: Example (QWERTY1234)",
    "NOTARY_PROFILE": "release",
    "BUNDLE_IDENTIFIER": "org.example.installhelper",
}
qt = tempfile.mkdtemp(prefix="qt-for-macos-")  # a folder with what the script looks for
os.mkdir(os.path.join(qt, "bin"))
with open(os.path.join(qt, "bin", "macdeployqt"), "w") as f:
    f.write("#!/bin/sh\nexit 1\n")
os.chmod(os.path.join(qt, "bin", "macdeployqt"), 0o755)
good["QT_PREFIX"] = qt
cases = [  # (what changes, the refusal it must give)
    ({"PACKAGE_DOWNLOAD_URL": None}, "PACKAGE_DOWNLOAD_URL is not set"),
    ({"EXPECTED_TEAM_ID": None}, "EXPECTED_TEAM_ID is not set"),
    ({"PACKAGE_DOWNLOAD_URL": "https://download.tervinola.example/downloads/zandorup_client_latest.pkg"},
     "PACKAGE_DOWNLOAD_URL is the placeholder"),
    ({"EXPECTED_TEAM_ID": "ABCDE12345"}, "EXPECTED_TEAM_ID is the placeholder"),
    ({"PACKAGE_DOWNLOAD_URL": "http://downloads.example.org/downloads/zandorup_client_latest.pkg"},
     "must be an https location"),
    ({"EXPECTED_TEAM_ID": "qwerty1234"}, "ten capital letters and digits"),
    ({"SIGNING_IDENTITY": None}, "SIGNING_IDENTITY is not set"),
    ({"BUNDLE_IDENTIFIER": "example.tervinola.installhelper"}, "BUNDLE_IDENTIFIER is the placeholder"),
    ({"QT_PREFIX": None}, "QT_PREFIX is not set"),
    ({"QT_PREFIX": "/nonexistent/qt"}, "is no Qt for macOS"),
]
if platform.system() != "Darwin":
    cases.append(({}, "runs on macOS only"))  # everything right, but this is not a Mac
failures = []
for change, refusal in cases:
    env = {"PATH": os.environ["PATH"], **good, **change}
    env = {k: v for k, v in env.items() if v is not None}
    run = subprocess.run(["bash", script], env=env, capture_output=True, text=True, timeout=60)
    if run.returncode != 2 or refusal not in run.stderr or run.stdout:
        failures.append(f"{change}: status {run.returncode}, said {run.stderr.strip()!r}{run.stdout.strip()!r}")
# bash before 4.4 (the Mac's is 3.2) stops under `set -u` on an empty array's "${name[@]}".
source = open(script, encoding="utf-8").read()
if re.search(r"\$\{[A-Za-z_][A-Za-z0-9_]*\[[@*]\]", source) or re.search(r"^\s*[A-Za-z_]+=\(", source, re.M):
    failures.append("the script uses arrays, which the Mac's bash 3.2 stops on when they are empty")
print("\n".join(failures) if failures else f"all {len(cases)} refusals given, no arrays")
sys.exit(1 if failures else 0)
