#!/usr/bin/env bash
# Configures and builds the fuzz targets with clang, libFuzzer, ASan and UBSan into build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-/var/cache/velkor-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=1
# Bounded, so the cache never takes a small machine's disk.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-3G}"
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/velkor-ccache"
# libvterm compiled from Debian's source under the sanitizers, fetched once into a cache.
vterm_source=$(bash scripts/fetch-vterm-source.sh)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVELKOR_FUZZ=ON -DVELKOR_VTERM_SOURCE="$vterm_source" -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build build-fuzz --target velkor_fuzz_all
