#!/usr/bin/env bash
# fetch-lwip-source.sh [CACHE]: fetches Debian's lwIP 2.1.3 source package into CACHE (default
# /var/cache/velkor-src), checks it against the signed .dsc and a pinned sum, unpacks it with
# Debian's own patches and then ours (velkor_native/src/tunnel/lwip/patches), and prints the
# folder. The build compiles the App Tunnel's TCP/IP stack from it (velkor_native/src/tunnel/lwip).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

debian_version=2.1.3+dfsg1-2
orig_file=lwip_2.1.3+dfsg1.orig.tar.xz
orig_sha256=0a8276d09fc4e97bbba2f953d74af2388fc2195ea156be9d7589e297a68fde24
patches=("$here"/../velkor_native/src/tunnel/lwip/patches/*.patch)

cache=${1:-/var/cache/velkor-src}
mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || cache="$HOME/.cache/velkor-src"
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
# The patches name the tree, so that clones with other patches never share one.
tag=$(cat "${patches[@]}" | sha256sum | cut -c1-12)
src="$cache/lwip-$debian_version-$tag"
if [ -f "$src/.velkor-verified" ]; then
  echo "$src"
  exit 0
fi

# Builds of several clones may configure at once.
exec 8>"$cache/.lwip.lock"
flock 8
if [ ! -f "$src/.velkor-verified" ]; then
  bash "$here/fetch-debian-source.sh" lwip "$debian_version" "$orig_file" "$orig_sha256" "$cache"
  work=$(mktemp -d "$cache/lwip-unpack.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  # dpkg-source checks every file against the .dsc and applies Debian's patches.
  dpkg-source --no-copy -x "$cache/lwip_$debian_version.dsc" "$work/tree" >&2
  for p in "${patches[@]}"; do
    patch -p1 --quiet --forward -d "$work/tree" <"$p" >&2
  done
  touch "$work/tree/.velkor-verified"
  rm -rf "$src"
  mv "$work/tree" "$src"
fi
echo "$src"
