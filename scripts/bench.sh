#!/usr/bin/env bash
# Builds and runs the benchmarks (all, or those whose name contains $1). Some start real peers.
# The scripts in scripts/bench/ whose name contains $1 run after the binaries (one line per job).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
for b in build/bin/*_bench; do
  [ -x "$b" ] || continue
  case "$(basename "$b")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  "$b" "${@:2}"
done
for s in scripts/bench/*.sh; do
  [ -f "$s" ] || continue
  case "$(basename "$s" .sh)" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$s")"
  bash "$s"
done
