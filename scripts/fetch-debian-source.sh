#!/usr/bin/env bash
# fetch-debian-source.sh PACKAGE DEBIAN_VERSION ORIG_FILE ORIG_SHA256 CACHE: downloads the Debian
# source package PACKAGE=DEBIAN_VERSION into CACHE (its .dsc, upstream tarball and Debian tarball)
# and checks the upstream tarball against the .dsc and the pinned ORIG_SHA256. apt checks each
# file against the signed Sources index of the archive.
#
# The archive is the one this machine installs its packages from: every `deb` entry of its own
# apt sources becomes a `deb-src` entry of a private list, so no package host is written here and
# the system's apt configuration is left as it is.
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: fetch-debian-source.sh PACKAGE DEBIAN_VERSION ORIG_FILE ORIG_SHA256 CACHE" >&2; exit 2; }
package=$1 debian_version=$2 orig_file=$3 orig_sha256=$4 cache=$5
dsc="$cache/${package}_${debian_version#*:}.dsc"
orig="$cache/$orig_file"

# Fetches of one cache may run at once (builds of several clones).
exec 9>"$cache/.$package-fetch.lock"
flock 9
if [ ! -f "$orig" ] || [ ! -f "$dsc" ]; then
  apt_dir="$cache/apt-$package"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  eval "$(apt-config shell system_list Dir::Etc::sourcelist/f system_parts Dir::Etc::sourceparts/d)"
  lists=()
  [ -f "${system_list:-}" ] && lists+=("$system_list")
  deb822=()
  if [ -d "${system_parts:-}" ]; then
    for f in "$system_parts"/*.list; do [ -f "$f" ] && lists+=("$f"); done
    for f in "$system_parts"/*.sources; do [ -f "$f" ] && deb822+=("$f"); done
  fi
  # One-line entries: "deb [options] uri suite components" becomes "deb-src ...".
  if [ ${#lists[@]} -gt 0 ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "${lists[@]}" >"$apt_dir/derived.list"
  else
    : >"$apt_dir/derived.list"
  fi
  # deb822 stanzas: one whose Types name "deb" is kept with Types "deb-src"; disabled ones go.
  if [ ${#deb822[@]} -gt 0 ]; then
    for f in "${deb822[@]}"; do
      awk '
        function flush() {
          if (n > 0 && types ~ /(^|[[:space:]])deb($|[[:space:]])/ && tolower(enabled) != "no") {
            for (i = 1; i <= n; i++) print (i == typesAt ? "Types: deb-src" : lines[i])
            print ""
          }
          n = 0; types = ""; enabled = ""; typesAt = 0
        }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        {
          lines[++n] = $0
          if (tolower($0) ~ /^types:/) { types = $0; sub(/^[^:]*:/, "", types); typesAt = n }
          if (tolower($0) ~ /^enabled:/) { enabled = $0; sub(/^[^:]*:[[:space:]]*/, "", enabled) }
        }
        END { flush() }
      ' "$f"
    done >"$apt_dir/parts/derived.sources"
  fi
  if ! grep -q . "$apt_dir/derived.list" "$apt_dir/parts/derived.sources" 2>/dev/null; then
    echo "fetch-debian-source: this machine's apt sources name no deb archive to take $package from" >&2
    exit 1
  fi
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/derived.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
  # An archive without source indexes is skipped; apt-get source says when none has the package.
  apt-get "${apt_opts[@]}" update -qq >&2 || echo "fetch-debian-source: some source indexes could not be read" >&2
  (cd "$cache" && apt-get "${apt_opts[@]}" source --download-only "$package=$debian_version" >&2)
fi

# The .dsc is what apt checked against the signed index; the tarball must match both it and the
# sum the caller was written for.
listed=$(awk -v name="$orig_file" '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && $3 == name {print $1}' "$dsc")
actual=$(sha256sum "$orig" | cut -d' ' -f1)
if [ "$listed" != "$orig_sha256" ] || [ "$actual" != "$orig_sha256" ]; then
  echo "fetch-debian-source: checksum mismatch for $orig (dsc $listed, file $actual)" >&2
  exit 1
fi
