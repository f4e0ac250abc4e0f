#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (peers start inside the tests themselves),
# then fuzzes every reader of outside input for a bounded time under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Free space up front, so a run that fills the disk says how much it started with.
df -h . /tmp | sed 's/^/disk: /'
# Every C++ file stays in the committed format (the tree is formatted, so checking all is cheap).
bash scripts/check-format.sh
bash scripts/build.sh

# The fuzz targets build with the machine to themselves. Their runs are bounded by time and the main
# tests mostly wait on their peers and timers, so the two run side by side: the fuzz runs at a lower
# priority on half the cores, in a process group of their own that goes with this script however it
# ends. Their output follows the tests' own.
fuzz_build=0
bash scripts/build-fuzz.sh || fuzz_build=$?
fuzz_log=$(mktemp "${TMPDIR:-/tmp}/velkor-fuzz-runs.XXXXXX")
fuzz_pid=
stop_fuzz_runs() {
  if [ -n "$fuzz_pid" ]; then
    kill -TERM -- "-$fuzz_pid" 2>/dev/null || true
    wait "$fuzz_pid" 2>/dev/null || true
  fi
  rm -f "$fuzz_log"
}
trap stop_fuzz_runs EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if [ "$fuzz_build" -eq 0 ]; then
  fuzz_jobs=$(( ($(nproc) + 1) / 2 ))
  setsid nice -n 10 ctest --test-dir build-fuzz -j"$fuzz_jobs" --output-on-failure --timeout 900 \
    >"$fuzz_log" 2>&1 </dev/null &
  fuzz_pid=$!
fi

status=0
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 600 "$@" || status=1

if [ "$fuzz_build" -ne 0 ]; then
  echo "test: the fuzz build failed (exit $fuzz_build)" >&2
  exit 1
fi
echo "fuzz runs (beside the tests above):"
fuzz_runs=0
wait "$fuzz_pid" || fuzz_runs=$?
fuzz_pid=
cat "$fuzz_log"
[ "$fuzz_runs" -eq 0 ] || status=1
[ "$status" -eq 0 ] || echo "test: tests failed (see above)" >&2
exit "$status"
