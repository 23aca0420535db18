#!/usr/bin/python3
"""Reads the application bundle's Info.plist as the build configures it and checks what a
German-only Mac application needs, and that the icon file it names is one the build made.

    info_plist.py BUILD_FOLDER
"""
import pathlib
import plistlib
import struct
import sys

build = pathlib.Path(sys.argv[1])
with open(build / "Info.plist", "rb") as f:
    info = plistlib.load(f)  # fails on anything that is not a valid property list

expected = {
    "CFBundleDevelopmentRegion": "de",
    "CFBundleLocalizations": ["de"],
    "CFBundleExecutable": "TervinolaInstallHelper",
    "CFBundlePackageType": "APPL",
    "LSMinimumSystemVersion": "13.0",
    "LSApplicationCategoryType": "public.app-category.utilities",
    "NSHighResolutionCapable": True,
    "NSPrincipalClass": "NSApplication",
}
problems = [f"{key} is {info.get(key)!r}, not {value!r}" for key, value in expected.items() if info.get(key) != value]
cache = (build / "CMakeCache.txt").read_text(encoding="utf-8")
identifier = next(line.split("=", 1)[1] for line in cache.splitlines() if line.startswith("BUNDLE_IDENTIFIER:"))
if info.get("CFBundleIdentifier") != identifier:
    problems.append(f"CFBundleIdentifier is {info.get('CFBundleIdentifier')!r}, not the build setting {identifier!r}")
for key in ("NSHumanReadableCopyright", "CFBundleShortVersionString", "CFBundleVersion"):
    if not info.get(key) or "$" in info[key] or "@" in info[key]:
        problems.append(f"{key} is {info.get(key)!r}")
usage = info.get("NSDownloadsFolderUsageDescription", "")
if not any(word in usage for word in ("Download-Ordner", "Installationspaket")):
    problems.append(f"NSDownloadsFolderUsageDescription is not the German sentence: {usage!r}")

icon = build / "icon" / info.get("CFBundleIconFile", "<none>")
if not icon.is_file():
    problems.append(f"the icon file {icon.name} is not made by the build")
else:
    data = icon.read_bytes()
    magic, length = struct.unpack(">4sI", data[:8])
    offset, types = 8, []
    while offset + 8 <= len(data):
        kind, size = struct.unpack(">4sI", data[offset:offset + 8])
        if size < 8 or not data[offset + 8:offset + 16].startswith(b"\x89PNG"):
            break
        types.append(kind.decode())
        offset += size
    if magic != b"icns" or length != len(data) or offset != len(data):
        problems.append(f"{icon.name} is no valid icon set")
    for needed in ("ic07", "ic08", "ic09", "ic10"):  # 128, 256, 512 and 1024 pixels
        if needed not in types:
            problems.append(f"{icon.name} lacks the {needed} image")

print("\n".join(problems) if problems else f"Info.plist is complete; icon set {icon.name} with {', '.join(types)}")
sys.exit(1 if problems else 0)
