#!/usr/bin/python3
"""The macOS release script refuses, before it does anything, to build a release without the
two required settings, with the built-in placeholders, or anywhere but on a Mac.

    release_refusals.py SOURCE_FOLDER
"""
import os
import subprocess
import sys

script = os.path.join(sys.argv[1], "packaging", "macos", "release.sh")
good = {
    "PACKAGE_DOWNLOAD_URL": "https://downloads.example.org/downloads/zandorup_client_latest.pkg",
    "EXPECTED_TEAM_ID": "QWERTY1234",
    "SIGNING_IDENTITY": "Developer ID Application: Example (QWERTY1234)",
    "NOTARY_PROFILE": "release",
    "BUNDLE_IDENTIFIER": "org.example.installhelper",
}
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
    ({}, "runs on macOS only"),  # everything right, but this is not a Mac
]
failures = []
for change, refusal in cases:
    env = {"PATH": os.environ["PATH"], **good, **change}
    env = {k: v for k, v in env.items() if v is not None}
    run = subprocess.run(["bash", script], env=env, capture_output=True, text=True, timeout=60)
    if run.returncode != 2 or refusal not in run.stderr or run.stdout:
        failures.append(f"{change}: status {run.returncode}, said {run.stderr.strip()!r}{run.stdout.strip()!r}")
print("\n".join(failures) if failures else f"all {len(cases)} refusals given")
sys.exit(1 if failures else 0)
