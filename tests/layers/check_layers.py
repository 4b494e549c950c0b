#!/usr/bin/env python3
"""Holds the layering of the source folders drawn in README.md.

Reads every '#include "folder/..."' line of src/ and tools/ and fails when a folder includes a
folder above it, when two folders include each other, when a folder of src/ has no place in the
layering, or when a known exception below is no longer needed (so that a mended one is dropped).

Usage: check_layers.py [SOURCE_ROOT]
"""
import os
import re
import sys

# Lowest first. A folder may include only the folders before it (and itself).
LAYERS = [
    "platform", "xbase", "kernel", "model", "flags", "reports", "catalogue", "search", "ordering",
    "browser", "editor", "admin", "adminui", "maintenance", "update", "shell", "app",
]
# The programs of tools/ stand on top, beside app; nothing includes them.
TOP = len(LAYERS)

# Known upward includes, each (including path prefix, included path prefix), until they are
# mended. A new one is a failure; a listed one that no longer occurs is a failure too.
KNOWN = [
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def level(folder):
    return LAYERS.index(folder) if folder in LAYERS else None


def scan(root):
    """Yields (file path relative to root, its folder's level, included path, that level)."""
    src_root = os.path.join(root, "src")
    for top in ("src", "tools"):
        base = os.path.join(root, top)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                parts = rel.split("/")
                if len(parts) < 3:
                    continue
                own = level(parts[1]) if top == "src" else TOP
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        # As the compiler looks: beside the file first, then under src/.
                        target = m.group(1)
                        beside = os.path.normpath(os.path.join(dirpath, target))
                        if os.path.exists(beside):
                            target = os.path.relpath(beside, src_root).replace(os.sep, "/")
                        folder = target.split("/")[0] if "/" in target else None
                        if folder in LAYERS:
                            yield rel, own, target, level(folder)


def check(root):
    problems = []
    used = set()
    src = os.path.join(root, "src")
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in LAYERS:
            problems.append(f"src/{folder} has no place in the layering of {__file__}")
    edges = {}
    for rel, own, target, lvl in scan(root):
        if own is None:
            continue
        mine = rel.split("/")[1] if rel.startswith("src/") else "tools"
        theirs = target.split("/")[0]
        if mine == theirs:
            continue
        known = next((k for k in KNOWN if rel.startswith(k[0]) and target.startswith(k[1])), None)
        if known:
            used.add(known)
            continue
        edges.setdefault((mine, theirs), rel)
        if lvl > own:
            problems.append(f"{rel} includes {target}: {theirs} stands above {mine}")
    for (a, b), rel in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f"{a} and {b} include each other ({rel}, {edges[(b, a)]})")
    for k in KNOWN:
        if k not in used:
            problems.append(f"known exception {k} no longer occurs: remove it")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering fault(s)")
        return 1
    print("layering held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
