#!/usr/bin/env bash
# Builds and runs the benchmarks (all, or those whose name contains $1). Some start real peers.
# The scripts in scripts/bench/ whose name contains $1 run after the binaries (one line per job).
# The jobs that time ours beside a peer tool print a RESULT line each (runs, per side the median and
# minimum in ms, the ratio of medians: above 1 means ours is faster); they are repeated at the end.
# The benches that show a window beside a peer that draws on a display (window_benches below) run
# on a real X display: DISPLAY if one is given, else an Xvfb of their own (VELKOR_BENCH_DISPLAY
# names its number, ":90" and up otherwise). Without one they are skipped, and say so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
results=$(mktemp)
xvfb_pid=
cleanup() {
  rm -f "$results"
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
window_benches=" rdp_window_bench sessions_bench "
display=${DISPLAY:-}
no_display="no display"
if [ -z "$display" ]; then
  if command -v Xvfb >/dev/null; then
    want=${VELKOR_BENCH_DISPLAY:-}
    if [ -z "$want" ]; then
      for n in $(seq 90 160); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
          want=:$n
          break
        fi
      done
    fi
    if [ -n "$want" ]; then
      Xvfb "$want" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X${want#:}" ] && break
        sleep 0.1
      done
      if [ -e "/tmp/.X11-unix/X${want#:}" ]; then display=$want; else no_display="Xvfb did not start on $want"; fi
    fi
  else
    no_display="no display and Xvfb is not installed"
  fi
fi
for b in build/bin/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  case "$name" in *"${1:-}"*) ;; *) continue ;; esac
  case "$window_benches" in
    *" $name "*)
      if [ -z "$display" ]; then
        echo "== $name: skipped ($no_display)" | tee -a "$results"
        continue
      fi
      echo "== $name (on display $display)"
      DISPLAY=$display QT_QPA_PLATFORM=xcb "$b" "${@:2}" | tee -a "$results"
      ;;
    *)
      echo "== $name"
      "$b" "${@:2}" | tee -a "$results"
      ;;
  esac
done
for s in scripts/bench/*.sh; do
  [ -f "$s" ] || continue
  case "$(basename "$s" .sh)" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$s")"
  if [ -n "$display" ]; then DISPLAY=$display bash "$s"; else bash "$s"; fi
done
if grep -q '^RESULT \|: skipped (' "$results"; then
  echo "== results"
  sed -n 's/^RESULT //p; s/^== \(.*: skipped (.*\)$/\1/p' "$results"
fi
