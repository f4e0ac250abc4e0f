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
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 600 "$@"
bash scripts/build-fuzz.sh
ctest --test-dir build-fuzz -j"$(nproc)" --output-on-failure --timeout 900
