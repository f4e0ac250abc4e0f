#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a folder its folder may not use (layers.txt).

A line of the table names a top folder of src/, or a folder inside one ("core/logs") that is a layer
of its own; a file belongs to the longest line that holds it. Across top folders, naming a top
folder allows all of it; inside one top folder, the layers are named one by one ("core" is then
its root alone)."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(path):
    table = {}
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, _, allowed = line.partition(":")
        table[folder.strip()] = set(allowed.split())
    return table


def layer_of(table, rel):
    """The table's line for a file's path below src/: the longest folder of it that has one."""
    parts = rel.split("/")[:-1] or rel.split("/")
    for n in range(len(parts), 0, -1):
        key = "/".join(parts[:n])
        if key in table:
            return key
    return rel.split("/")[0]


def allowed_to(table, own, target):
    if target == own:
        return True
    allowed = table.get(own, set())
    if "*" in allowed or target in allowed:
        return True
    top = target.split("/")[0]
    # Another top folder named whole covers its layers too.
    return top != own.split("/")[0] and top in allowed


def main():
    src, table_path = sys.argv[1], sys.argv[2]
    table = read_table(table_path)
    tops = {name for name in os.listdir(src) if os.path.isdir(os.path.join(src, name))}
    faults = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc", ".def")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            top = rel.split("/")[0]
            if top not in table:
                faults.append(f"{rel}: folder '{top}' is not in {table_path}")
                continue
            own = layer_of(table, rel)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    if included.split("/")[0] not in tops:
                        continue
                    if not allowed_to(table, own, layer_of(table, included)):
                        faults.append(f"{rel}:{number}: '{own}' may not include {included}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
