#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a top folder its folder may not use (layers.txt)."""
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
            rel = os.path.relpath(path, src)
            top = rel.split(os.sep)[0]
            if top not in table:
                faults.append(f"{rel}: folder '{top}' is not in {table_path}")
                continue
            allowed = table[top]
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1).split("/")[0]
                    if target not in tops or target == top or "*" in allowed or target in allowed:
                        continue
                    faults.append(f"{rel}:{number}: '{top}' may not include {match.group(1)}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} include(s) against the layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
