#!/usr/bin/env bash
# RDP: CPU per frame of the whole app process with a session in its pane, beside xfreerdp on the
# same freerdp-shadow server (each on its own Xvfb display), interleaved run by run. Prints one line:
# both medians and minimums, the runs and the ratio of the medians. Expects a built tree
# (scripts/build.sh); VELKOR_RDP_BENCH_RUNS and VELKOR_RDP_BENCH_SECONDS set runs and their length.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=build/bin/rdp_window_bench
[ -x "$bin" ] || { echo "rdp: $bin is not built" >&2; exit 1; }
run=("$bin" --benchmark_format=json --benchmark_out=/dev/null)
# The app's window needs a display: an Xvfb of its own unless one is given.
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x800x24" "${run[@]}")
QT_QPA_PLATFORM=xcb "${run[@]}" | grep '^rdp-'
