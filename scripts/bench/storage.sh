#!/usr/bin/env bash
# Storage costs, each job run VELKOR_STORAGE_RUNS times (default 7): a log write beside a stored
# vault of 10,000 hosts, and the master key change over 1,000 secrets on all cores and on two
# (against its ideal: 2,000 derivations / cores x one derivation's time, measured in the same run).
# One line per job: median and minimum, and the runs. With VELKOR_STORAGE_BEFORE set to another
# build's bin/storage_bench, that build runs too, alternating run by run, and the line holds both
# sides and the ratio of the medians (before/now: above 1 means faster now).
set -euo pipefail
cd "$(dirname "$0")/../.."
now=$(pwd)/build/bin/storage_bench
[ -x "$now" ] || { echo "storage: $now is not built" >&2; exit 1; }
before=${VELKOR_STORAGE_BEFORE:-}
runs=${VELKOR_STORAGE_RUNS:-7}
cores=$(nproc)
two=0,1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# time_of BIN FILTER [taskset cpus]: the real time in ms of one run of the benchmark.
time_of() {
  local bin=$1 filter=$2 cpus=${3:-}
  local cmd=("$bin" "--benchmark_filter=^${filter}(/|$)" --benchmark_format=json)
  [ -n "$cpus" ] && cmd=(taskset -c "$cpus" "${cmd[@]}")
  "${cmd[@]}" 2>/dev/null | python3 -c '
import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
print(b["real_time"] * scale)'
}

for ((i = 0; i < runs; i++)); do
  for side in now before; do
    bin=$now
    if [ "$side" = before ]; then
      [ -n "$before" ] || continue
      bin=$before
    fi
    time_of "$bin" BM_LogWrite_TenThousandHosts >>"$out/log-$side"
    time_of "$bin" BM_OneKeyDerivation >>"$out/derive-$side"
    time_of "$bin" BM_MasterKeyChange_1000Secrets >>"$out/change-$side"
    time_of "$bin" BM_OneKeyDerivation "$two" >>"$out/derive2-$side"
    time_of "$bin" BM_MasterKeyChange_1000Secrets "$two" >>"$out/change2-$side"
  done
done

python3 - "$out" "$cores" <<'PY'
import os, statistics, sys
out, cores = sys.argv[1], int(sys.argv[2])
def read(name):
    p = os.path.join(out, name)
    return [float(l) for l in open(p)] if os.path.exists(p) else []
def line(job, key, ideal_of=None, ncores=None):
    now, before = read(key + "-now"), read(key + "-before")
    text = f"{job}: velkor median {statistics.median(now):.1f} ms, min {min(now):.1f} ms"
    if ideal_of:
        ideal = 2000 * statistics.median(read(ideal_of + "-now")) / ncores
        text += f" (ideal {ideal:.1f} ms on {ncores} cores: {statistics.median(now) / ideal:.2f}x)"
    if before:
        text += f"; before median {statistics.median(before):.1f} ms, min {min(before):.1f} ms"
        if ideal_of:
            ideal_b = 2000 * statistics.median(read(ideal_of + "-before")) / ncores
            text += f" ({statistics.median(before) / ideal_b:.2f}x its ideal)"
        text += f"; ratio of medians (before/velkor) {statistics.median(before) / statistics.median(now):.2f}"
    print(text + f"; runs {len(now)}")
line("storage-log-write-10000-hosts", "log")
line("storage-master-key-change-1000", "change", "derive", cores)
line("storage-master-key-change-1000-2-cores", "change2", "derive2", 2)
PY
