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
mkdir -p "$cache" 2>/dev/null || cache="$HOME/.cache/velkor-src"
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
src="$cache/libvterm-$version"
orig="$cache/libvterm_$version.orig.tar.gz"
dsc="$cache/libvterm_$debian_version.dsc"

if [ -f "$src/.velkor-verified" ]; then
  echo "$src"
  exit 0
fi

if [ ! -f "$orig" ] || [ ! -f "$dsc" ]; then
  # A sources list of its own, so that the system's apt configuration is left as it is.
  apt_dir="$cache/apt"
  mkdir -p "$apt_dir/lists/partial"
  cat >"$apt_dir/debian-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/debian-src.sources" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$apt_dir/lists")
  apt-get "${apt_opts[@]}" update -qq >&2
  (cd "$cache" && apt-get "${apt_opts[@]}" source --download-only "libvterm=$debian_version" >&2)
fi

# The .dsc is what apt checked against the signed index; the tarball must match both it and
# the sum this script was written for.
listed=$(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && $3 == "libvterm_'"$version"'.orig.tar.gz" {print $1}' "$dsc")
actual=$(sha256sum "$orig" | cut -d' ' -f1)
if [ "$listed" != "$orig_sha256" ] || [ "$actual" != "$orig_sha256" ]; then
  echo "fetch-vterm-source: checksum mismatch for $orig (dsc $listed, file $actual)" >&2
  exit 1
fi

rm -rf "$src"
tar -xzf "$orig" -C "$cache"
touch "$src/.velkor-verified"
echo "$src"
