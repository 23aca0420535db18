#!/usr/bin/python3
"""Checks that the program's folders depend on each other in one direction only: the window
uses the workflow; the workflow uses the download service and the checker; those two use only
the shared vocabulary and Qt. Inside the download service the same holds for its rooms: the
door (the files directly in download/) uses the rooms, and each room only those below it. The
workflow goes through the door alone. Fails on any include that points upwards or past the door.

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
# The download service's rooms, each with its purpose and the rooms it may include. The door
# may include every room; no folder outside the download service includes any room.
ROOMS = {
    "texts": ("every German sentence of the download", set()),
    "files": ("the package's files on disk: the partial, the stored package, their facts and hashes, and the "
              "run's storage of them with the values it speaks in", {"texts"}),
    "proxy": ("which ways lead to the server: the proxies the system names, and a proxy's login value", {"texts"}),
    "transport": ("one request carried by libcurl: what it offers a proxy, what the proxy answered to CONNECT, "
                  "and what its end is told as", {"proxy", "texts"}),
    "proxylogin": ("which login a proxy that asks is offered, and what its refusal leads to",
                   {"transport", "proxy", "texts"}),
    "attempt": ("one request and its response judged, and what its end leads to",
                {"transport", "proxylogin", "proxy", "files", "texts"}),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def room_of(parts):
    """The download room a path inside src/ lies in: "" for the door, None outside the service."""
    if parts[0] != "download":
        return None
    return parts[1] if len(parts) > 2 else ""


src = pathlib.Path(sys.argv[1])
wrong = []
for path in sorted(src.rglob("*")):
    if path.suffix not in {".h", ".cpp", ".mm"}:
        continue
    here = path.relative_to(src).parts
    if here[0] not in ALLOWED:
        continue
    folder, room = here[0], room_of(here)
    for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
        parts = tuple(included.split("/"))
        if len(parts) < 2 or parts[0] not in ALLOWED:
            continue
        name = f"{path.relative_to(src)} includes {included}"
        if parts[0] != folder and parts[0] not in ALLOWED.get(folder, set()):
            wrong.append(name)
            continue
        target = room_of(parts)
        if target == "" and room:
            wrong.append(f"{name}: the door is above every room")
            continue
        if not target or target == room:
            continue  # the door, or its own room
        if target not in ROOMS:
            wrong.append(f"{name}: no such room")
        elif room is None:
            wrong.append(f"{name}: past the door")
        elif room and target not in ROOMS[room][1]:
            wrong.append(f"{name}: {target}/ is not below {room}/")
unknown = sorted(p.name for p in src.iterdir() if p.is_dir() and p.name not in ALLOWED)
unknown += sorted(f"download/{p.name}" for p in (src / "download").iterdir() if p.is_dir() and p.name not in ROOMS)
if unknown:
    wrong.append(f"folders without a place in the order: {', '.join(unknown)}")
print("\n".join(wrong) if wrong else "every include points downwards")
sys.exit(1 if wrong else 0)
