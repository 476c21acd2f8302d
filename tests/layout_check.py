#!/usr/bin/env python3
"""Holds src/ to its layout: each folder is one library, and a library
includes only from itself and the libraries below it, so the arrows between
them go one way. Prints one line for each include that goes the wrong way
(FILE:LINE: ...) and exits 1 when there is any.

    tests/layout_check.py SRC_DIR
"""
import pathlib
import re
import sys

# What each library may include from besides itself: those it uses, and what
# they use in turn.
BELOW = {
    "script": set(),
    "picture": {"script"},
    "stage": {"picture", "script"},
    "player": {"stage", "picture", "script"},
    "check": {"stage", "picture", "script"},
    "views": {"check", "player", "stage", "picture", "script"},
    "lsp": {"views", "check", "player", "stage", "picture", "script"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def wrong_includes(src):
    """(path, line number, text) of every include that goes against BELOW."""
    found = []
    folders = sorted(p for p in src.iterdir() if p.is_dir())
    for folder in folders:
        if folder.name not in BELOW:
            found.append((folder, 0, f"folder {folder.name}/ is no library of the layout"))
            continue
        allowed = BELOW[folder.name] | {folder.name}
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(text)
                if m and m.group(1) not in allowed:
                    found.append((path, number, f"{folder.name} includes from {m.group(1)}: {text.strip()}"))
    return found


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    found = wrong_includes(src)
    for path, number, why in found:
        print(f"{path}:{number}: {why}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
