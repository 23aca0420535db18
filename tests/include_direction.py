#!/usr/bin/python3
"""Checks that the program's folders depend on each other in one direction only: the window
uses the workflow; the workflow uses the download service and the checker; those two use only
the shared vocabulary and Qt. Fails on any include that points upwards.

    include_direction.py SOURCE_FOLDER/src
"""
import pathlib
import re
import sys

# What each folder may include of the program's own folders (its own files always).
ALLOWED = {
    "shared": set(),
    "download": {"shared"},
    "verification": {"shared"},
    "workflow": {"shared", "download", "verification"},
    "ui": {"shared", "workflow"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/[^"]+"', re.MULTILINE)

src = pathlib.Path(sys.argv[1])
wrong = []
for folder, allowed in ALLOWED.items():
    for path in sorted((src / folder).rglob("*")):
        if path.suffix not in {".h", ".cpp", ".mm"}:
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if included != folder and included in ALLOWED and included not in allowed:
                wrong.append(f"{path.relative_to(src)} includes {included}/")
unknown = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in ALLOWED)
if unknown:
    wrong.append(f"folders without a place in the order: {', '.join(unknown)}")
print("\n".join(wrong) if wrong else "every include points downwards")
sys.exit(1 if wrong else 0)
