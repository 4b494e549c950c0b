#!/usr/bin/env python3
"""Every C++ source of the tree is laid out as .clang-format says.

Usage: check_format.py ROOT [--fix]. Lists the files clang-format would change and exits 1;
with --fix it rewrites them in place instead.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys

FOLDERS = ("src", "tests", "tools", "bench", "fuzz")


def sources(root):
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if d not in ("corpus", "data"))
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(base, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    fix = "--fix" in sys.argv[2:]
    tool = shutil.which("clang-format")
    if not tool:
        print("clang-format is not installed")
        return 1
    files = list(sources(root))
    if fix:
        subprocess.run([tool, "-i", "--style=file", *files], check=True)
        return 0

    def differs(path):
        with open(path, "rb") as f:
            text = f.read()
        out = subprocess.run([tool, "--style=file", "--assume-filename=" + path],
                             input=text, capture_output=True, check=True).stdout
        return out != text

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        unformatted = [os.path.relpath(p, root) for p, d in zip(files, pool.map(differs, files)) if d]
    for path in unformatted:
        print(f"{path}: not laid out as .clang-format says (scripts: tests/format/check_format.py ROOT --fix)")
    print(f"{len(files)} files, {len(unformatted)} to lay out")
    return 1 if unformatted else 0


if __name__ == "__main__":
    sys.exit(main())
