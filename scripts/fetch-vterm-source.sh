#!/usr/bin/env bash
# fetch-vterm-source.sh [CACHE]: fetches Debian's libvterm 0.1.4 source package into CACHE
# (default /var/cache/velkor-src), checks the upstream tarball against the signed .dsc and
# unpacks it there; prints the unpacked folder. The fuzz build compiles it instrumented, so that
# ASan sees into the library the terminal hands every byte a server sends.
set -euo pipefail

version=0.1.4
debian_version=0.1.4-1
orig_sha256=bc70349e95559c667672fc8c55b9527d9db9ada0fb80a3beda533418d782d3dd

cache=${1:-/var/cache/velkor-src}
mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || cache="$HOME/.cache/velkor-src"
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
src="$cache/libvterm-$version"
orig="$cache/libvterm_$version.orig.tar.gz"

if [ -f "$src/.velkor-verified" ]; then
  echo "$src"
  exit 0
fi

# Builds of several clones may fetch at once.
exec 8>"$cache/.libvterm.lock"
flock 8
if [ -f "$src/.velkor-verified" ]; then
  echo "$src"
  exit 0
fi

# The archive is this machine's own (its apt sources' deb entries, as deb-src); apt checks the
# files against the signed index, and the upstream tarball must match the .dsc and the pinned sum.
bash "$(dirname "$0")/fetch-debian-source.sh" libvterm "$debian_version" "libvterm_$version.orig.tar.gz" \
  "$orig_sha256" "$cache"

rm -rf "$src"
tar -xzf "$orig" -C "$cache"
touch "$src/.velkor-verified"
echo "$src"
