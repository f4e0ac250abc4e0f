#!/usr/bin/env python3
"""Fails when a compiled file includes a header of a library that its target does not link.

Reads the build's target graph (what each target holds and links, written by CMake) and the
headers the compiler saw for every object (ninja's dependency log), so the check allows exactly
what the targets allow, for src/, velkor_native/ and tests/ alike."""
import collections
import json
import os
import re
import subprocess
import sys

OBJECT = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir/")
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}


def closure(graph, target):
    seen, stack = set(), [target]
    while stack:
        name = stack.pop()
        if name in seen or name not in graph:
            continue
        seen.add(name)
        stack.extend(graph[name]["links"])
    return seen


def owners_of(graph, source_root):
    """Which libraries of the app and the native library hold each of their files; a file no
    target names belongs to the libraries that hold the other files of its folder. The tests'
    own helpers are left out: any test may use them."""
    owners = collections.defaultdict(set)
    by_folder = collections.defaultdict(collections.Counter)
    product = tuple(os.path.join(source_root, top) + os.sep for top in ("src", "velkor_native"))
    for name, target in graph.items():
        if target["type"] not in LIBRARY_TYPES:
            continue
        if not target["sources"] or not all(path.startswith(product) for path in target["sources"]):
            continue
        for path in target["sources"]:
            owners[path].add(name)
            by_folder[os.path.dirname(path)][name] += 1

    def lookup(path):
        if path in owners:
            return owners[path]
        folder = by_folder.get(os.path.dirname(path))
        if folder:
            return set(folder)
        return set()

    return lookup


def main():
    source_root, build_root = (os.path.realpath(p) for p in sys.argv[1:3])
    graph = json.load(open(os.path.join(build_root, "target-graph.json"), encoding="utf-8"))
    owners = owners_of(graph, source_root)
    deps = subprocess.run(["ninja", "-C", build_root, "-t", "deps"], check=True, capture_output=True,
                          text=True).stdout
    faults = set()
    checked = 0
    target = None
    for line in deps.splitlines():
        if line and not line.startswith(" "):
            match = OBJECT.search(line.split(":", 1)[0])
            target = match.group(1) if match and match.group(1) in graph else None
            allowed = closure(graph, target) if target else set()
            # What a target compiles itself (a fuzz target builds the few readers it feeds),
            # with the headers of those files.
            own = {os.path.splitext(path)[0] for path in graph[target]["sources"]} if target else set()
            checked += target is not None
            continue
        if target is None:
            continue
        header = os.path.normpath(os.path.join(build_root, line.strip()))
        header = os.path.realpath(header)
        if not header.startswith(source_root + os.sep) or header.startswith(build_root + os.sep):
            continue
        if os.path.splitext(header)[0] in own:
            continue
        holders = owners(header)
        if holders and not holders & allowed:
            rel = os.path.relpath(header, source_root)
            faults.add(f"{target}: includes {rel} of {', '.join(sorted(holders))}, which it does not link")
    for fault in sorted(faults):
        print(fault)
    print(f"{checked} objects checked, {len(faults)} include(s) against the targets")
    if checked == 0:
        print("no objects in the dependency log: build first")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
