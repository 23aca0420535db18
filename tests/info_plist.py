#!/usr/bin/python3
"""Reads the application bundle's Info.plist as the build configures it and checks what a
German-only Mac application needs: the localization folder it names, and that the icon file it
names is one the build made, with entries macOS uses for application icons at every size.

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
    "LSMinimumSystemVersion": "13.0",  # the one value MINIMUM_MACOS_VERSION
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
# The sentences macOS shows before it lets the program at the Downloads folder or the local network.
usages = {"NSDownloadsFolderUsageDescription": "Download-Ordner", "NSLocalNetworkUsageDescription": "Proxy-Server"}
for key, word in usages.items():
    if word not in info.get(key, ""):
        problems.append(f"{key} is not the German sentence: {info.get(key)!r}")

cmake_minimum = next(line.split("=", 1)[1] for line in cache.splitlines()
                     if line.startswith("CMAKE_OSX_DEPLOYMENT_TARGET:"))
if cmake_minimum != info.get("LSMinimumSystemVersion"):
    problems.append(f"the deployment target {cmake_minimum!r} is not LSMinimumSystemVersion")

# Every localization the bundle lists has its folder, with the texts macOS shows in German.
for language in info.get("CFBundleLocalizations", []):
    strings = build / "bundle-resources" / f"{language}.lproj" / "InfoPlist.strings"
    if not strings.is_file():
        problems.append(f"no {language}.lproj/InfoPlist.strings for the bundle")
        continue
    text = strings.read_text(encoding="utf-8")
    for key in usages:
        if f'"{key}" = "{info.get(key)}";' not in text:
            problems.append(f"{strings.name} does not carry the German sentence for {key}: {text!r}")


def unpack_run_length(data, expected):
    """The icon set's run-length code: n < 128 copies n + 1 bytes, n >= 128 repeats one n - 125 times."""
    out, at = bytearray(), 0
    while at < len(data) and len(out) < expected:
        n = data[at]
        if n < 0x80:
            out += data[at + 1:at + 2 + n]
            at += 2 + n
        else:
            out += bytes([data[at + 1]]) * (n - 125)
            at += 2
    return bytes(out) if at == len(data) and len(out) == expected else None


# Entry types macOS uses for application icons, with the pixel size each holds.
PNG_TYPES = {"ic11": 32, "ic12": 64, "ic07": 128, "ic13": 256, "ic08": 256, "ic14": 512, "ic09": 512, "ic10": 1024}
CLASSIC = {"is32": ("s8mk", 16), "il32": ("l8mk", 32)}

icon = build / "icon" / info.get("CFBundleIconFile", "<none>")
types = []
if not icon.is_file():
    problems.append(f"the icon file {icon.name} is not made by the build")
else:
    data = icon.read_bytes()
    magic, length = struct.unpack(">4sI", data[:8])
    offset, entries = 8, {}
    while offset + 8 <= len(data):
        kind, size = struct.unpack(">4sI", data[offset:offset + 8])
        if size < 8:
            break
        entries[kind.decode("latin-1")] = data[offset + 8:offset + size]
        offset += size
    types = list(entries)
    if magic != b"icns" or length != len(data) or offset != len(data):
        problems.append(f"{icon.name} is no valid icon set")
    for kind in types:
        if kind not in PNG_TYPES and kind not in CLASSIC and kind not in ("s8mk", "l8mk"):
            problems.append(f"{icon.name} holds {kind}, which macOS does not use for application icons")
    for kind, pixels in PNG_TYPES.items():
        image = entries.get(kind, b"")
        if not image.startswith(b"\x89PNG") or struct.unpack(">II", image[16:24]) != (pixels, pixels):
            problems.append(f"{icon.name}: {kind} is not a PNG image of {pixels} pixels")
    for kind, (mask, pixels) in CLASSIC.items():
        if unpack_run_length(entries.get(kind, b""), 3 * pixels * pixels) is None:
            problems.append(f"{icon.name}: {kind} is not run-length coded colour of {pixels} pixels")
        if len(entries.get(mask, b"")) != pixels * pixels:
            problems.append(f"{icon.name}: {mask} is not a mask of {pixels} pixels")

print("\n".join(problems) if problems else f"Info.plist is complete; icon set {icon.name} with {', '.join(types)}")
sys.exit(1 if problems else 0)
