#!/usr/bin/env bash
# Configures and builds into build/ (the cache of compiled objects lives outside the clone).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-/var/cache/velkor-ccache}"
# Paths relative to the clone, so every clone and worktree shares one cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=1
# Bounded, so the cache never takes a small machine's disk.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-3G}"
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/velkor-ccache"
# A warning in our code fails the build where the environment asks for it (CI=1, or
# VELKOR_WERROR=ON), never on a user's machine with another compiler.
werror=${VELKOR_WERROR:-OFF}
case "${CI:-}" in 1 | true) werror=ON ;; esac
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WERROR="$werror" "$@" >/dev/null
cmake --build build
