#!/usr/bin/env bash
# Builds and runs the benchmarks (all, or those whose name contains $1). Some start real peers.
# The scripts in scripts/bench/ whose name contains $1 run after the binaries (one line per job).
# The jobs that time ours beside a peer tool print a RESULT line each (runs, per side the median and
# minimum in ms, the ratio of medians: above 1 means ours is faster); they are repeated at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for b in build/bin/*_bench; do
  [ -x "$b" ] || continue
  case "$(basename "$b")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  "$b" "${@:2}" | tee -a "$results"
done
for s in scripts/bench/*.sh; do
  [ -f "$s" ] || continue
  case "$(basename "$s" .sh)" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$s")"
  bash "$s"
done
if grep -q '^RESULT ' "$results"; then
  echo "== results"
  sed -n 's/^RESULT //p' "$results"
fi
