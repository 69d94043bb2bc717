#!/usr/bin/env python3
"""Holds every #include between the top-level folders against the layer map.

    tools/check_layers.py [--root DIR] [--map FILE]

The map is the `layers` block of docs/architecture.md: one line per
top-level folder, the folder, a colon, then the folders it may include
(`*`: every folder of the map). Each quoted #include of each source file is
resolved as the compiler resolves it - beside the including file first,
then in the including folder's own top (tests/ for the tests' support/
headers), then from the source root - and the folder of the header found
is the edge's end. The check fails on an edge the map does not allow, on a
source folder the map does not list, on an include that resolves nowhere
and on a map with a cycle; it prints each with its file and line.

Build trees inside the root (folders with a CMakeCache.txt, or with the
CMakeFiles folder that CMake makes first, while one is being configured),
hidden folders and links are not read.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_map(path):
    """The map as {folder: set of folders it may include, or None for all}."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    block = re.search(r"^```layers\n(.*?)^```", text, re.M | re.S)
    if not block:
        raise ValueError(f"{path}: no ```layers block")
    layers = {}
    for number, line in enumerate(block.group(1).splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, sep, allowed = line.partition(":")
        folder = folder.strip()
        if not sep or not folder or folder in layers:
            raise ValueError(f"{path}: line {number} of the layers block: {line!r}")
        names = allowed.split()
        layers[folder] = None if names == ["*"] else set(names)
    for folder, allowed in layers.items():
        for name in sorted(allowed or ()):
            if name not in layers:
                raise ValueError(f"{path}: {folder} may include {name}, which is not in the map")
    return layers


def find_cycle(layers):
    """A list of folders that include each other in a ring, or None."""
    state = {}

    def visit(folder, trail):
        state[folder] = "open"
        for below in sorted(layers[folder] if layers[folder] is not None else set(layers) - {folder}):
            if state.get(below) == "open":
                return trail[trail.index(below):] + [below]
            if below not in state:
                ring = visit(below, trail + [below])
                if ring:
                    return ring
        state[folder] = "done"
        return None

    for folder in sorted(layers):
        if folder not in state:
            ring = visit(folder, [folder])
            if ring:
                return ring
    return None


def source_files(root):
    """(top-level folder, path relative to the root) of every source file."""
    for top in sorted(os.listdir(root)):
        top_path = os.path.join(root, top)
        if top.startswith(".") or os.path.islink(top_path) or not os.path.isdir(top_path):
            continue
        if any(os.path.exists(os.path.join(top_path, mark)) for mark in ("CMakeCache.txt", "CMakeFiles")):
            continue  # a build tree, or one being configured
        for folder, dirs, files in os.walk(top_path):
            dirs[:] = sorted(d for d in dirs
                             if not d.startswith(".") and not os.path.islink(os.path.join(folder, d)))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield top, os.path.relpath(os.path.join(folder, name), root)


def resolve(root, top, relpath, header):
    """The top-level folder of the header that `#include "header"` in
    relpath reaches, or None when there is none."""
    here = os.path.dirname(relpath)
    for base in (here, top):
        candidate = os.path.normpath(os.path.join(base, header))
        if os.path.isfile(os.path.join(root, candidate)) and candidate.split(os.sep)[0] == top:
            return top
    candidate = os.path.normpath(header)
    if os.path.isfile(os.path.join(root, candidate)) and not candidate.startswith(".."):
        return candidate.split(os.sep)[0]
    return None


def check(root, layers):
    """Every problem found, as text lines."""
    problems = []
    ring = find_cycle(layers)
    if ring:
        problems.append("the map has a cycle: " + " -> ".join(ring))
    unlisted = set()
    for top, relpath in source_files(root):
        if top not in layers:
            if top not in unlisted:
                unlisted.add(top)
                problems.append(f"{top}/ holds sources ({relpath}) but is not in the layer map")
            continue
        allowed = layers[top]
        with open(os.path.join(root, relpath), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(1)
                target = resolve(root, top, relpath, header)
                if target is None:
                    problems.append(f"{relpath}:{number}: #include \"{header}\" is found nowhere")
                elif target != top and allowed is not None and target not in allowed:
                    problems.append(f"{relpath}:{number}: #include \"{header}\": {top} -> {target} "
                                    "is not in the layer map")
    return problems


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(here), help="the source tree (default: this one)")
    parser.add_argument("--map", help="the file with the layers block (default: ROOT/docs/architecture.md)")
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    map_path = args.map or os.path.join(root, "docs", "architecture.md")
    try:
        layers = read_map(map_path)
    except (OSError, ValueError) as e:
        print(f"check_layers: {e}", file=sys.stderr)
        return 2
    problems = check(root, layers)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layer map ({map_path})", file=sys.stderr)
        return 1
    print(f"check_layers: every include follows the layer map ({len(layers)} folders)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
