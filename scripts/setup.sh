#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need. Idempotent; run as root.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache pkg-config git lld
  # Debian source packages built here (lwIP; libvterm in the fuzz build): apt-get source, dpkg-source
  dpkg-dev patch xz-utils debian-archive-keyring
  # fuzzing: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # app
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins qcoro-qt6-dev qtkeychain-qt6-dev
  nlohmann-json3-dev libssl-dev libvterm-dev libboost-dev libboost-stacktrace-dev
  fonts-dejavu-core fonts-urw-base35
  # native library
  libssh-dev libtelnet-dev libcurl4-openssl-dev freerdp2-dev libwinpr2-dev
  libsodium-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xterm xdotool imagemagick openbox lftp
  rxvt-unicode qterminal
  dbus dbus-x11 gnome-keyring libsecret-tools
  openssh-server openssh-client openssl python3
  vsftpd python3-pyftpdlib curl
  busybox-static inetutils-telnetd inetutils-telnet
  # a login shell with quoting rules of its own, for the SSH side panel's listing
  fish
  freerdp2-shadow-x11 freerdp2-x11 winpr-utils
  podman-docker podman runc uidmap
  procps iproute2 time
  wireguard-go wireguard-tools
  # the account tests' backend engine runs on Node (its packages come from npm, below)
  nodejs
)

# One query for all of them (one a package takes seconds on a busy machine).
declare -A installed=()
while read -r name state; do
  if [ "$state" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

sudo=()
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "setup: missing packages (${missing[*]}); run as root" >&2; exit 1; }
    sudo=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Daemons installed for tests must not run as system services; tests start their own.
for svc in ssh vsftpd xrdp inetutils-inetd; do
  if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$svc" 2>/dev/null; then
    systemctl stop "$svc" || true
  fi
done

# The account tests' backend: the database engine and its client from npm, pinned by the lock file.
backend_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/peers/backend"
if ! command -v npm >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi
if [ ! -f "$backend_dir/node_modules/@surrealdb/node/package.json" ]; then
  (cd "$backend_dir" && npm ci --no-audit --no-fund)
fi
exit 0
