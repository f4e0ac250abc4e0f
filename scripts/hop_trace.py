#!/usr/bin/env python3
"""Joins the keystroke benchmark's hop trace: PREFIX.bench (key, echo) and PREFIX.native (bridge,
write, read, post), all on one steady clock. Prints per hop the median and 99th percentile of the
time since the previous hop, and which hop the slowest keys lost their time in.

    VELKOR_HOP_TRACE=/tmp/hops build/bin/sessions_bench --benchmark_filter=BesideSsh
    scripts/hop_trace.py /tmp/hops
"""
import sys

HOPS = ["key", "bridge", "write", "read", "post", "echo"]


def load(path):
    marks = []
    with open(path) as f:
        for line in f:
            name, ns = line.split()
            marks.append((int(ns), name))
    return marks


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, len(values) * p // 100)]


def main(prefix):
    bench = load(prefix + ".bench")
    native = sorted(load(prefix + ".native"))
    keys = []
    pending = None
    for ns, name in bench:
        if name == "key":
            pending = ns
        elif name == "echo" and pending is not None:
            keys.append((pending, ns))
            pending = None
    j = 0
    rows = []
    for start, end in keys:
        while j < len(native) and native[j][0] < start:
            j += 1
        seen = {"key": start}
        k = j
        while k < len(native) and native[k][0] <= end:
            ns, name = native[k]
            # The first of each hop after the one before it; the echo's read and post come after the write.
            order = HOPS.index(name)
            if name not in seen and all(h in seen for h in HOPS[1:order]):
                seen[name] = ns
            k += 1
        seen["echo"] = end
        if all(h in seen for h in HOPS):
            rows.append([(seen[HOPS[i]] - seen[HOPS[i - 1]]) / 1000.0 for i in range(1, len(HOPS))])
    if not rows:
        print("no complete keys")
        return
    total = sorted(sum(r) for r in rows)
    print(f"{len(rows)} of {len(keys)} keys traced; total median {pct(total, 50):.0f} us, p99 {pct(total, 99):.0f} us")
    for i in range(1, len(HOPS)):
        col = [r[i - 1] for r in rows]
        print(f"  {HOPS[i - 1]:>6} -> {HOPS[i]:<6} median {pct(col, 50):8.1f} us  p99 {pct(col, 99):8.1f} us  max {max(col):8.1f} us")
    cut = pct(total, 99)
    slow = [r for r in rows if sum(r) >= cut]
    print(f"slowest {len(slow)} keys, mean time per hop:")
    for i in range(1, len(HOPS)):
        print(f"  {HOPS[i - 1]:>6} -> {HOPS[i]:<6} {sum(r[i - 1] for r in slow) / len(slow):8.1f} us")


if __name__ == "__main__":
    main(sys.argv[1])
