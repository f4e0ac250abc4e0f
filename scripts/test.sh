#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (peers start inside the tests themselves).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
ctest --test-dir build -j"$(nproc)" --output-on-failure --timeout 600 "$@"
