#!/usr/bin/env bash
# run_fuzz.sh BINARY CORPUS WORKDIR SECONDS [libFuzzer flags...]
# Fuzzes BINARY for SECONDS over a scratch copy of CORPUS; a crash input lands in WORKDIR.
set -euo pipefail
bin=$1 corpus=$2 work=$3 seconds=$4
shift 4
mkdir -p "$work/new" "$corpus"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$@" "$work/new" "$corpus"
