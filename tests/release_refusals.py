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
# bash before 4.4 (the Mac's is 3.2) stops under `set -u` on an empty array's "${name[@]}": see below.
# The links of the built bundle, as `otool -L` lists them: only the system's and the bundle's own.
otool = """build/T.app/Contents/MacOS/TervinolaInstallHelper:
	@rpath/QtWidgets.framework/Versions/A/QtWidgets (compatibility version 6.0.0, current version 6.8.3)
	/usr/lib/libcurl.4.dylib (compatibility version 7.0.0, current version 9.0.0)
	/opt/homebrew/opt/curl/lib/libcurl.4.dylib (compatibility version 13.0.0, current version 13.0.0)
	/System/Library/Frameworks/Security.framework/Versions/A/Security (compatibility version 1.0.0, current version 1.0.0)
build/T.app/Contents/Frameworks/QtCore.framework/Versions/A/QtCore:
	@loader_path/../../../libicu.dylib (compatibility version 1.0.0, current version 1.0.0)
	/usr/local/lib/libzstd.1.dylib (compatibility version 1.0.0, current version 1.5.0)
build/T.app/Contents/Resources/qt.conf: is not an object file
"""
links = os.path.join(sys.argv[1], "packaging", "macos", "foreign_links.sh")
found = subprocess.run(["bash", links], input=otool, capture_output=True, text=True, timeout=60).stdout.splitlines()
expected = ["build/T.app/Contents/MacOS/TervinolaInstallHelper: /opt/homebrew/opt/curl/lib/libcurl.4.dylib",
            "build/T.app/Contents/Frameworks/QtCore.framework/Versions/A/QtCore: /usr/local/lib/libzstd.1.dylib"]
if found != expected:
    failures.append(f"foreign links found {found!r}, not {expected!r}")
for source_file in (script, links):
    text = open(source_file, encoding="utf-8").read()
    if re.search(r"\$\{[A-Za-z_][A-Za-z0-9_]*\[[@*]\]", text) or re.search(r"^\s*[A-Za-z_]+=\(", text, re.M):
        failures.append(f"{os.path.basename(source_file)} uses arrays, which the Mac's bash 3.2 stops on when empty")
print("\n".join(failures) if failures else f"all {len(cases)} refusals given, foreign links found, no arrays")
sys.exit(1 if failures else 0)
