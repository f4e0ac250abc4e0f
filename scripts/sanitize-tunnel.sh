#!/usr/bin/env bash
# sanitize-tunnel.sh [address|thread]...: builds the App Tunnel's native tests and the dialer's
# under AddressSanitizer (with UBSan) into build-asan/ and under ThreadSanitizer into build-tsan/,
# and runs them. The peer tests need root and network namespaces; without them they skip.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-/var/cache/velkor-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-3G}"
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/velkor-ccache"
# What lwIP held when an assertion stopped it stays allocated by design: no leak report for it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
targets=(velkor_native_tunnel_tests velkor_native_tunnel_peer_tests velkor_native_net_tests)
status=0
for kind in "${@:-address thread}"; do
  for k in $kind; do
    dir=build-${k:0:1}san
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_SANITIZE="$k" \
      -DVELKOR_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" --target "${targets[@]}"
    ctest --test-dir "$dir" -R '^velkor_native_(tunnel|tunnel_peer|net)_tests\.' --output-on-failure \
      -j "${CTEST_PARALLEL_LEVEL:-1}" || status=1
  done
done
exit $status
