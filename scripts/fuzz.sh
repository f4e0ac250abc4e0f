#!/usr/bin/env bash
# fuzz.sh NAME SECONDS [libFuzzer flags...]: builds the fuzz targets and fuzzes one for SECONDS.
# A crash input lands in build-fuzz/tests/fuzz/work/NAME/; copy it into tests/fuzz/corpus/NAME/
# once it is mended, as a regression case.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: scripts/fuzz.sh NAME SECONDS [libFuzzer flags...]" >&2; exit 2; }
name=$1 seconds=$2
shift 2
bash scripts/build-fuzz.sh
exec tests/fuzz/run_fuzz.sh "build-fuzz/bin/fuzz_$name" "tests/fuzz/corpus/$name" \
  "build-fuzz/tests/fuzz/work/$name" "$seconds" "$@"
